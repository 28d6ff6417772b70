// Fixed texts of the desktop shell, byte for byte.
#pragma once

#include <string_view>

namespace pellix::shell::texts {

inline constexpr std::string_view kWebviewArgsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kMediaStreamFlag = " --use-fake-ui-for-media-stream";

inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
// {error}
inline constexpr std::string_view kAppBuildFailed = "Pellix 桌面端起不来了: {}";
// {error}
inline constexpr std::string_view kSetupFailed = "Failed to setup app: {}";
inline constexpr std::string_view kNoLocalDataDir = "app_local_data_dir 拿不到";
inline constexpr std::string_view kBadWindowUrl = "代理地址必合法";

inline constexpr std::string_view kMarkerFileName = "home-node-off";
// {port}
inline constexpr std::string_view kMainUrl = "http://127.0.0.1:{}/";

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMainTitle = "Pellix";
// Written into the page of `main`: true or false.
inline constexpr std::string_view kAwayScript = "window.__PELLIX_AWAY__={}";

}  // namespace pellix::shell::texts
