// Fixed texts of the application context: identity, package information,
// updater path. Each is the system's own text, byte for byte.
#pragma once

#include <string_view>

namespace pellix::app::texts {

inline constexpr std::string_view kProductName = "Pellix";
inline constexpr std::string_view kIdentifier = "com.orvane.pellix";
inline constexpr std::string_view kPackageName = "pellix-desktop";
inline constexpr std::string_view kPackageDescription =
    "Pellix 桌面端：Pellix 页面真客户端（本地打包页 + 回环代理）+ 常驻服务基座";
inline constexpr std::string_view kAuthors = "";

// Appended to the maker's update host; "{{target}}" is filled per check.
inline constexpr std::string_view kUpdaterPath = "/api/v1/updates/pellix/latest.json?target={{target}}";
inline constexpr std::string_view kLogFolderName = "logs";

// Client header sent to the cloud origins: "desktop/" and the version.
inline constexpr std::string_view kClientHeaderName = "x-pellix-client";
inline constexpr std::string_view kClientHeaderPrefix = "desktop/";

// resolve_backend_urls: {path}, {error}.
inline constexpr std::string_view kConfUnreadable = "[conf] {} 读不了（按出厂默认跑）: {}";

}  // namespace pellix::app::texts
