// The browser automation's own texts (failure texts, log lines), byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::browser::texts {

// Log tag of every browser line in node.log.
inline constexpr std::string_view kLogTag = "[browser] {}";

// Task intake.
inline constexpr std::string_view kUnknownTaskType = "未知任务类型: {}";
inline constexpr std::string_view kMissingUrl = "浏览器任务缺 url";
inline constexpr std::string_view kUrlNotListed = "这个地址不在浏览器任务的站点名单里，不开: {}";

// Launcher and connection.
inline constexpr std::string_view kNoBrowser = "没找到 Chrome/Chromium（装一个，或在设置里填浏览器路径）";
inline constexpr std::string_view kLaunchFailed = "浏览器起不来: {}";
inline constexpr std::string_view kProfileFailed = "浏览器 profile 目录建不了: {}";
inline constexpr std::string_view kConnectionClosed = "浏览器连接已断";
inline constexpr std::string_view kMessageRefused = "浏览器发来的消息过大或嵌套过深，连接已断";
inline constexpr std::string_view kCommandTimeout = "浏览器没按时应答 {}";
inline constexpr std::string_view kCommandError = "浏览器报错（{}）: {}";
inline constexpr std::string_view kNoPage = "浏览器里找不到页面";

// Page layer.
inline constexpr std::string_view kLoadFailed = "页面打不开: {}";
inline constexpr std::string_view kLoadTimeout = "页面没在时限内加载完: {}";
inline constexpr std::string_view kResultTooLarge = "页面结果超过 8MB";
inline constexpr std::string_view kPageScriptFailed = "页面脚本出错: {}";
inline constexpr std::string_view kPageGone = "页面已关";

// Douyin login.
inline constexpr std::string_view kProfileSlotEmpty = "profile 落点没初始化";
inline constexpr std::string_view kDouyinLoggedOut = "抖音登录态失效（没找到登录 cookie）";
inline constexpr std::string_view kDouyinProfileBusy = "抖音登录态正被扫码窗口占着，这次不检查";
inline constexpr std::string_view kQrLoginBusy = "上一次扫码还没收尾（浏览器可能刚被关掉），过几秒再点一次";
inline constexpr std::string_view kQrLoginTimeout = "扫码登录超时（6 分钟没等到扫码），再点一次";
inline constexpr std::string_view kQrWindowClosed = "扫码窗口被关掉了";
inline constexpr std::string_view kQrLoginDone = "扫码登录成功（{} 键），profile 已存";
inline constexpr std::string_view kDouyinAccountId = "douyin:main";
inline constexpr std::string_view kDouyinPlatform = "douyin";

// Stock-page warm-up.
inline constexpr std::string_view kWarmupDone = "股票页预热完成";
inline constexpr std::string_view kWarmupFailed = "股票页预热失败: {}";

// A browser task whose coroutine threw.
inline constexpr std::string_view kTaskCrashed = "浏览器任务崩了: {}";

}  // namespace pellix::node::browser::texts
