// The browser tool's and live view's own texts, byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::browser_ctrl::texts {

inline constexpr std::string_view kLogTag = "[browser-ctrl] {}";
inline constexpr std::string_view kClosedLog = "会话浏览器已关 {}";

// Page events.
inline constexpr std::string_view kFrameEvent = "browser-frame";
inline constexpr std::string_view kLiveEvent = "browser-live";
inline constexpr std::string_view kPipWindow = "browser-pip";

// The agent's actions.
inline constexpr std::string_view kUnknownTool = "未知浏览器工具: {}";
inline constexpr std::string_view kStaleRef = "页面变了，先 browser.read 再操作";
inline constexpr std::string_view kMissingUrl = "browser.open 缺 url";
inline constexpr std::string_view kNotAField = "这个元素不能输入文字";
inline constexpr std::string_view kNoSuchOption = "下拉框里没有这个选项: {}";
inline constexpr std::string_view kUnknownKey = "不认识的按键: {}";
inline constexpr std::string_view kStepTimeout = "浏览器这一步超时（>{}s）没回";
inline constexpr std::string_view kStepCrashed = "浏览器这一步崩了: {}";

// The live view's commands.
inline constexpr std::string_view kBrowserGone = "浏览器已收工";
inline constexpr std::string_view kUnknownInputKind = "未知输入类: {}";
inline constexpr std::string_view kMissingPoint = "缺 x/y 坐标";
inline constexpr std::string_view kUnknownNavAction = "未知导航动作: {}";

}  // namespace pellix::node::browser_ctrl::texts
