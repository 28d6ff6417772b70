// The cloud link's own texts (log lines, failure texts, report texts), byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::texts {

// Link session: connect and handshake.
inline constexpr std::string_view kBadUrl = "地址不合法: {}";
inline constexpr std::string_view kCannotConnect = "连不上: {}";
inline constexpr std::string_view kHandshakeClosed = "云端断开（握手期）";
inline constexpr std::string_view kHandshakeNotText = "握手首包不是文本";
inline constexpr std::string_view kHandshakeRefused = "握手被拒: {}";
// Our own limit on the wait for the first frame after auth.
inline constexpr std::string_view kHandshakeTimeout = "握手超时（等不到首包）";
inline constexpr std::string_view kLinkedUp = "已接入（{}，v{}）";
inline constexpr std::string_view kInventoryReported = "接入对账上报运行中会话 {} 条";

// Link session: while up.
inline constexpr std::string_view kServerGone = "云端断开";
inline constexpr std::string_view kReadBroken = "收包断: {}";
inline constexpr std::string_view kCloseReceivedLog = "云端发来 Close: {}";
inline constexpr std::string_view kCloseNoCode = "None";
inline constexpr std::string_view kServerClosed = "云端关闭";
inline constexpr std::string_view kTaskReceived = "接任务 {} type={}";
inline constexpr std::string_view kAgentTaskRefusedLog = "拒任务 {}（大模型任务开关关着）";
inline constexpr std::string_view kAgentTasksOff = "这台电脑已关闭大模型任务执行（设置→这台电脑可重新开启）";
inline constexpr std::string_view kQueuedSendFailed = "出向帧发不出去: {}";
inline constexpr std::string_view kHalfOpenLog = "60s 无任何入站（半开连接），判死重连";
inline constexpr std::string_view kHalfOpen = "半开连接";
inline constexpr std::string_view kPingFailed = "协议 Ping 发不出去: {}";
inline constexpr std::string_view kHeartbeatFailed = "心跳发不出去: {}";
inline constexpr std::string_view kPingSent = "ping 已发";

// Link loop.
inline constexpr std::string_view kLinkFlap = "云端通道闪断，重连后自动重试";
inline constexpr std::string_view kLinkLost = "连接断开: {}";
inline constexpr std::string_view kReconnectIn = "{}s 后重连 {}";

// Task thread and reports.
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusDone = "done";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kReportFailed = "回执 {} 发送失败（云端超时收债兜底）: {}";
inline constexpr std::string_view kBrowserTasksOff = "这台电脑已关闭信息抓取任务（设置→这台电脑可重新开启）";
inline constexpr std::string_view kUnknownTaskType = "未知任务类型: {}";
inline constexpr std::string_view kTaskFailedLog = "任务失败 {}（{}）: {}";
inline constexpr std::string_view kTaskDoneLog = "任务完成 {}（{}）";

// Runtime.
inline constexpr std::string_view kDaemonAlreadyRunning = "守护已在跑，跳过重复起跑";
inline constexpr std::string_view kDaemonStopped = "节点守护已停";

// Pairing.
inline constexpr std::string_view kNodeNameChanged = "本机机器名变了（{} → {}），重新签发节点身份";
inline constexpr std::string_view kJoinNoOrigin = "员工服务地址没配（壳 conf moxdal_url）";
inline constexpr std::string_view kJoinSendFailed = "加入请求发不出去: {}";
inline constexpr std::string_view kJoinBadReply = "加入回话解析失败";
inline constexpr std::string_view kJoinDone = "登录即自动加入完成";
inline constexpr std::string_view kJoinNoToken = "加入回话没带 token";
inline constexpr std::string_view kJoinFailed = "加入失败";

// Stand-in answers until the owning subsystems install their services.
inline constexpr std::string_view kStandInUnknownFsOp = "未知文件操作: {}";

}  // namespace pellix::node::texts
