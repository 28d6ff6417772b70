// Fixed texts of the forwarding routes (cloud origins, login capture, model
// route), byte for byte.
#pragma once

#include <string_view>

namespace pellix::proxy::texts {

// forward_upstream: {path and query}, {client error}; a line of its own on stderr.
inline constexpr std::string_view kUpstreamFailedLine = "[proxy] {} 出网失败: {}\n";
inline constexpr std::string_view kNetworkUnavailable = "网络不可用";
inline constexpr std::string_view kReplyAssemblyFailed = "响应组装失败";

// auto_join_after_login
inline constexpr std::string_view kAutoJoinDoneLine = "[proxy] 登录后自动加入节点完成\n";
// {error of node_join}
inline constexpr std::string_view kAutoJoinSkippedLine = "[proxy] 登录后自动加入跳过: {}\n";

// forward_llm
inline constexpr std::string_view kLlmUpstreamHeader = "x-llm-upstream";
inline constexpr std::string_view kLlmMissingUpstream = "缺少 x-llm-upstream 头";
inline constexpr std::string_view kLlmBadScheme = "上游地址要以 http:// 或 https:// 开头";
// {full URL}, {client error}
inline constexpr std::string_view kLlmFailedLine = "[llm-proxy] {} 出网失败: {}\n";
// {client error}
inline constexpr std::string_view kLlmUnreachable = "上游不可达: {}";

}  // namespace pellix::proxy::texts
