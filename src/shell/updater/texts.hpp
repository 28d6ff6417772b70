// Fixed texts of the self-updater, byte for byte: the update.log lines and
// the facility's error texts (the web UI matches some of them).
#pragma once

#include <string_view>

namespace pellix::shell::updater::texts {

inline constexpr std::string_view kTarget = "linux-x86_64";
inline constexpr std::string_view kTargetPlaceholder = "{{target}}";

// update.log: {seconds} {message}
inline constexpr std::string_view kLogLine = "[unix {}] {}\n";
inline constexpr std::string_view kLogFileName = "update.log";

// The check and its loop.
inline constexpr std::string_view kLoopCheckStart = "自更新检查开始";
// {error}
inline constexpr std::string_view kLoopFailed = "自更新流程失败: {}";
inline constexpr std::string_view kCheckTimeoutLine = "查新超时（20s 无响应）";
inline constexpr std::string_view kPrecheckSkipped = "平台条目预检没拉到清单，本轮跳过";
inline constexpr std::string_view kUpToDate = "已是最新版";
// {error}
inline constexpr std::string_view kCheckRequestFailed = "查新请求失败: {}";
// {update version} {platform version}
inline constexpr std::string_view kVersionMismatch = "清单顶层 {} 与平台条目 {} 不一致，按平台条目验签";
// {version}
inline constexpr std::string_view kFound = "发现新壳 v{}，弹窗等用户点「立即更新」";
inline constexpr std::string_view kFoundTitle = "Pellix 有新版";
// {version}
inline constexpr std::string_view kFoundBody = "v{} 已就绪，请在应用内点「立即更新」完成升级。";

// The install.
// {error}
inline constexpr std::string_view kInstallCheckFailed = "确认更新后查新失败: {}";
inline constexpr std::string_view kInstallStale = "点「立即更新」时清单已无新版，清掉陈旧版本号如实回话";
// {version}
inline constexpr std::string_view kInstallStart = "用户已确认，开始下载 v{}…";
inline constexpr std::string_view kInstallingTitle = "Pellix 更新中";
// {version}
inline constexpr std::string_view kInstallingBody = "v{} 正在后台下载，完成后自动安装并重开。";
inline constexpr std::string_view kDownloadDone = "下载完成，开始安装";
inline constexpr std::string_view kInstallTimeoutLine = "下载/安装超时（15 分钟）";
// {error}
inline constexpr std::string_view kInstallFailed = "下载/安装失败: {}";
// {version}
inline constexpr std::string_view kInstallerStarted = "v{} 安装器已拉起，本壳退出";

// Answers of install_update.
inline constexpr std::string_view kNoUpdate = "no-update";
inline constexpr std::string_view kDownloadTimeout = "download timeout";
inline constexpr std::string_view kInstallRunning = "an update install is already running";

// The system proxy.
inline constexpr std::string_view kNoSystemProxy = "无系统代理，直连";
inline constexpr std::string_view kBadSystemProxy = "系统代理地址解析失败，直连硬闯";
// {proxy address}
inline constexpr std::string_view kUsingSystemProxy = "更新面走系统代理 {}";

// Errors of the program's own steps (network kind).
inline constexpr std::string_view kCheckTimeout = "check timeout";
inline constexpr std::string_view kPrecheckUnavailable = "manifest precheck unavailable";

// The updater facility. Only the first may name the network or a URL: the
// web UI sorts texts that do as connection problems.
// {message between backquotes}
inline constexpr std::string_view kNetworkError = "network error: {}";
inline constexpr std::string_view kOtherKey = "the installer signature was made with another key";
inline constexpr std::string_view kBadSignature = "the installer signature does not verify";
inline constexpr std::string_view kNoSignedVersion = "the installer signature does not name the version it was signed for";
inline constexpr std::string_view kTooLarge = "the installer is larger than the update size limit";
inline constexpr std::string_view kBadPubkey = "the updater public key is not valid";
// {reason}
inline constexpr std::string_view kStartFailed = "the installer could not be started: {}";
// {reason}
inline constexpr std::string_view kSaveFailed = "the installer could not be saved: {}";
// {signed version} {announced version}
inline constexpr std::string_view kSignedForOther =
    "The update was signed for version {} but the update endpoint announced version {}. The endpoint response may "
    "have been tampered with to force installing a different release.";
inline constexpr std::string_view kNoUrl = "the `url` field was not set on the updater response";
inline constexpr std::string_view kNoSignature = "the `signature` field was not set on the updater response";
// {status}
inline constexpr std::string_view kHttpStatus = "HTTP status {}";

// {key}
inline constexpr std::string_view kManifestFieldType = "invalid type for `{}`";

// The trusted comment's field that names the signed version.
inline constexpr std::string_view kVersionField = "version:";
inline constexpr std::string_view kInstallerName = "installer";
inline constexpr std::string_view kDownloadFolderPrefix = "update-";

}  // namespace pellix::shell::updater::texts
