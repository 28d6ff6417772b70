// Fixed texts of the loopback proxy, byte for byte.
#pragma once

#include <string_view>

namespace pellix::proxy::texts {

// {port}, {OS error text}
inline constexpr std::string_view kBindFailed = "回环代理 {} 起不来（端口被占？）: {}";
// {port}
inline constexpr std::string_view kUnreachable = "回环代理 {} 5 秒内不可连";

inline constexpr std::string_view kHealthBody = "ok";
inline constexpr std::string_view kPlainTextUtf8 = "text/plain; charset=utf-8";
inline constexpr std::string_view kNoCache = "no-cache";
inline constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace pellix::proxy::texts
