// Texts of the network layer, shown inside the callers' own messages.
#pragma once

#include <string_view>

namespace pellix::net::texts {

// HttpClient
inline constexpr std::string_view kCancelled = "request cancelled";
// Unlike the templates with braces, this text is complete as it stands and needs no filling in.
inline constexpr std::string_view kAbortedByReceiver = "transfer aborted by the receiver";
// Each pair of braces takes one value; as the calls in ws_client.cpp show, fill() gets the values
// in the order of the placeholders, so a text and its call must change together.
inline constexpr std::string_view kBodyTooLarge = "response body larger than {} bytes";
inline constexpr std::string_view kBadHeader = "invalid request header: {}";
inline constexpr std::string_view kClientInit = "HTTP client could not be set up";
// The reason phrase of a status number that has none.
inline constexpr std::string_view kUnknownStatus = "<unknown status code>";

// AsyncHttpClient
inline constexpr std::string_view kBadHttpUrl = "invalid HTTP URL: {}";
inline constexpr std::string_view kUnsupportedProxy = "unsupported proxy: {}";
inline constexpr std::string_view kConnectTimedOut = "connect timed out";
// {status of the proxy}
inline constexpr std::string_view kProxyRefused = "proxy refused the tunnel with HTTP status {}";
// The 10 is part of the text, not a placeholder, so it does not follow a change of a limit
// elsewhere.
inline constexpr std::string_view kTooManyRedirects = "Maximum (10) redirects followed";
// {Location}
inline constexpr std::string_view kRedirectNotHttp = "redirect to a URL that is not http(s): {}";

// HttpServer
inline constexpr std::string_view kRequestBodyTooLarge = "Failed to buffer the request body: length limit exceeded";
inline constexpr std::string_view kRequestBodyUnreadable = "Failed to buffer the request body";
inline constexpr std::string_view kBindFailed = "cannot listen on {}:{}: {}";
inline constexpr std::string_view kBadListenAddress = "not an IP address: {}";

// WebSocket
inline constexpr std::string_view kWsBadUrl = "invalid WebSocket URL: {}";
// Given when the timer in resolve() fired; other lookup failures carry the system's own message.
inline constexpr std::string_view kWsResolveTimeout = "name resolution timed out";
inline constexpr std::string_view kWsConnectTimeout = "connect timed out";
inline constexpr std::string_view kWsTlsTimeout = "TLS handshake timed out";
inline constexpr std::string_view kWsUpgradeTimeout = "WebSocket upgrade timed out";
// Takes the numeric status, so a 403 answer ends in "HTTP status 403".
inline constexpr std::string_view kWsUpgradeRejected = "WebSocket upgrade refused with HTTP status {}";
// The path comes first, then the reason the file could not be loaded.
inline constexpr std::string_view kWsCaFile = "cannot load CA file {}: {}";
// For a WsConnection without an implementation behind it, such as one that was moved from.
inline constexpr std::string_view kWsNotOpen = "WebSocket is not open";
inline constexpr std::string_view kWsClosed = "WebSocket closed";

}  // namespace pellix::net::texts
