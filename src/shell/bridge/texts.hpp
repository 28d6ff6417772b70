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

namespace pellix::shell::bridge::texts {

// Node settings.
inline constexpr std::string_view kBadSwitch = "开关不对";
inline constexpr std::string_view kBadLevel = "档位不对";
inline constexpr std::string_view kFolderAlreadyShared = "这个文件夹已授权过";
inline constexpr std::string_view kShareNotFound = "没找到这个授权目录";
inline constexpr std::string_view kPickFolderTitle = "选择要授权给手机的文件夹";
inline constexpr std::string_view kFolderFallbackName = "文件夹";
inline constexpr std::string_view kPickedPathNotText = "这个文件夹的路径里有认不出的字符，授权不了";
// Log lines: {kind} → {true|false} / {mode} / {name} / {name} → {mode}.
inline constexpr std::string_view kSwitchLog = "节点开关切换: {} → {}";
inline constexpr std::string_view kNodeModeLog = "节点档位切换: {}";
inline constexpr std::string_view kShareAddedLog = "授权目录新增: {}";
inline constexpr std::string_view kShareRemovedLog = "授权目录移除: {}";
inline constexpr std::string_view kShareModeLog = "授权目录改档: {} → {}";

// Project folders.
inline constexpr std::string_view kProjectNotFound = "没找到这个项目目录（授权目录里没有它）";
inline constexpr std::string_view kProjectGone = "项目目录不在了";
// {error}
inline constexpr std::string_view kFileManagerFailed = "文件管理器开不了: {}";
// {share}/{path}
inline constexpr std::string_view kOpenedProjectLog = "打开产物目录: {}/{}";
inline constexpr std::string_view kScreenGone = "截图不在了（重启清档后历史截图不可回看）";
inline constexpr std::string_view kPngDataUrl = "data:image/png;base64,{}";

// Artifacts: {error} / {file name}.
inline constexpr std::string_view kArtifactNameBad = "文件名不对，开不了";
inline constexpr std::string_view kArtifactUndecodable = "文件内容解不开";
inline constexpr std::string_view kArtifactEmpty = "这个文件是空的";
inline constexpr std::string_view kArtifactDirFailed = "临时目录建不了: {}";
inline constexpr std::string_view kNotOwnFolder = "不是本用户自己的目录";
inline constexpr std::string_view kArtifactWriteFailed = "文件落不了盘: {}";
inline constexpr std::string_view kArtifactOpenFailed = "系统打不开这个文件: {}";
inline constexpr std::string_view kArtifactWouldRun = "这类文件打开就会运行，不替你打开: {}";

// Acceptance-check profiles.
inline constexpr std::string_view kProfilesUnparsable = "验收档案文件解析不了（手编坏了？）: {}";
inline constexpr std::string_view kBadTier = "验收层不对";
inline constexpr std::string_view kBadVerifyMode = "验收方式不对";
inline constexpr std::string_view kCustomNeedsCmd = "选了自定义命令就要把命令写上";
inline constexpr std::string_view kCmdOneLine = "命令要写成一行";
inline constexpr std::string_view kProfileEntryNotObject = "验收档案里这个目录的段落不是对象（手编坏了？）";
inline constexpr std::string_view kProfileRootNotObject = "验收档案文件最外层不是对象（手编坏了？）";
inline constexpr std::string_view kProfilesWriteFailed = "验收档案写不进盘: {}";
// {share}/{tier} → {mode}
inline constexpr std::string_view kProfileLog = "验收档案更新: {}/{} → {}";

// Accounts.
inline constexpr std::string_view kAccountPlatformNotHere = "这个平台的登录态还没接进桌面，暂时只能在手机上看";
inline constexpr std::string_view kDouyinIdPrefix = "douyin:";
// {error}
inline constexpr std::string_view kQrThreadCrashed = "扫码线程挂了: {}";

}  // namespace pellix::shell::bridge::texts
