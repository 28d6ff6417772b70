// Fixed texts of the command bridge and the page commands, byte for byte.
#pragma once

#include <string_view>

namespace pellix::shell::bridge::texts {

// {command}
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
// {command key}
inline constexpr std::string_view kNotAllowedByAcl = "Command {} not allowed by ACL";
// {command}, {key}
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
// {key}, {command}, {reason}
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
// {command}, {key}
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
// {field}, {command}
inline constexpr std::string_view kStateNotManaged =
    "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command";

// Credential store commands: {the store's error}.
inline constexpr std::string_view kCredentialOpenFailed = "凭证库打不开: {}";
inline constexpr std::string_view kCredentialReadFailed = "凭证读取失败: {}";
inline constexpr std::string_view kCredentialWriteFailed = "凭证写入失败: {}";
inline constexpr std::string_view kCredentialDeleteFailed = "凭证删除失败: {}";

// Live view: no session browser runs on this computer.
inline constexpr std::string_view kBrowserGone = "浏览器已收工";
// {error}
inline constexpr std::string_view kPipOpenFailed = "实况窗开不了: {}";
inline constexpr std::string_view kPipTitle = "浏览器实况";
inline constexpr std::string_view kPipLabel = "browser-pip";

// A command whose body this build does not carry yet: {command}.
inline constexpr std::string_view kNotYetAvailable = "命令 {} 在这一版桌面端还没接上";
// A command body that threw: {command}.
inline constexpr std::string_view kCommandCrashed = "命令 {} 崩了";

}  // namespace pellix::shell::bridge::texts

namespace pellix::shell::bridge::texts {

// Set-up: {error}.
inline constexpr std::string_view kAutostartOnFailed = "自启开启失败: {}";

// The tray icon and its menu.
inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "Pellix";
inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayOpenText = "打开 Pellix";
inline constexpr std::string_view kTrayQuitId = "quit";
inline constexpr std::string_view kTrayQuitText = "退出";

// Page events.
inline constexpr std::string_view kTaskPushEvent = "pellix-task-push";
inline constexpr std::string_view kResizeEvent = "pellix://resize";

// Shell modules: {event name} / {url}.
inline constexpr std::string_view kBadEventName = "invalid event name `{}`";
inline constexpr std::string_view kUrlNotAllowed = "Not allowed to open url {}";
inline constexpr std::string_view kNoSuchWindow = "window not found";

}  // namespace pellix::shell::bridge::texts
