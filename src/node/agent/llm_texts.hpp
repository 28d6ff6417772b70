// Texts of the model turns, the cloud relay, local model services and the
// web search, byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::agent::texts {

// Model turn and its retries.
inline constexpr std::string_view kFlapMark = "云端通道闪断";
// Searched for inside a round's error text. A match ends the turn on attempts 1 to 3 without
// another try, so the wording must stay what the rounds' errors carry.
inline constexpr std::string_view kBudgetMark = "budget_exceeded";
inline constexpr std::string_view kLinkGone = "云端通道已断";
inline constexpr std::string_view kAttemptLog = "llm 第 {} 次尝试（上一把失败: {}）";
// The number is the count of flaps in this turn, not the attempt number, which a flap leaves
// unchanged.
inline constexpr std::string_view kFlapLog = "llm 通道闪断（第 {} 次），等重连自动换把重发";
inline constexpr std::string_view kTooManyFlaps = "通道反复闪断（{} 次），这次任务先收场：{}";
// Takes the number of attempts, then the error of the last one.
inline constexpr std::string_view kAllAttemptsFailed = "模型连试 {} 把都失败，最后一错：{}";
inline constexpr std::string_view kQueueFullLog = "任务对话 {} 本地线并发满（{} 并发 {}），排队等空位";
inline constexpr std::string_view kQueueMessage = "{} 并发已满，排队等空位…";
// Takes the place of the model name in the queue notice when the spec has an empty model_id.
inline constexpr std::string_view kLocalModelName = "本地模型";
inline constexpr std::string_view kTaskDelta = "task_delta";
inline constexpr std::string_view kTaskMessage = "task_message";

// Cloud relay round and mailboxes.
inline constexpr std::string_view kRelayPrefix = "lm";
inline constexpr std::string_view kRelayIdPrefix = "lm-";
inline constexpr std::string_view kRelayPath = "/node/llm";
inline constexpr std::string_view kNodeTokenHeader = "X-Node-Token";
inline constexpr std::string_view kBypassSentLog = "llm_req 已走 HTTP 旁路 {}（{} 条消息）";
inline constexpr std::string_view kBypassRefusedLog = "llm_req HTTP 旁路被拒（HTTP {}），回退 WS 上行";
inline constexpr std::string_view kBypassDownLog = "llm_req HTTP 旁路不通（{}），回退 WS 上行";
inline constexpr std::string_view kLinkSentLog = "llm_req 已发 {}（{} 条消息）";
inline constexpr std::string_view kFinalFrameLog = "llm {} 收 {}";
inline constexpr std::string_view kRelayTimeout = "LLM 回话超时（{}超 {}s）";
inline constexpr std::string_view kTimeoutStreaming = "流中增量";
inline constexpr std::string_view kTimeoutSilent = "中继零受理/零心跳/零增量";
inline constexpr std::string_view kRelayClosed = "LLM 通道断开";
inline constexpr std::string_view kRoundTimeLog = "llm 轮耗时 {} {} 首字 {}s 全量 {}s";
inline constexpr std::string_view kRelayCallFailed = "LLM 调用失败";
inline constexpr std::string_view kRoundFailedLog = "llm 轮失败 {} {}（等了 {}s）：{}";
inline constexpr std::string_view kFrameNoId = "代理帧缺 id，丢弃";
inline constexpr std::string_view kFrameNoWaiter = "代理帧 {}/{} 没有等信箱（迟到/重复？），丢弃";
inline constexpr std::string_view kMailboxesFailedLog = "断连收口：{} 个在途代理等待者收到「{}」，各自转重试";

// Local model service round.
inline constexpr std::string_view kKeyAccount = "pellix.llm.key.{}";
// Appended to a base URL whose trailing slashes are gone, hence the leading slash. A base ending
// in /v1 gives /v1/chat/completions.
inline constexpr std::string_view kChatPath = "/chat/completions";
// Carries /v1 itself, unlike kChatPath, so the base URL must stop before that segment.
inline constexpr std::string_view kMessagesPath = "/v1/messages";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::string_view kLocalUnreachable = "本地模型连不上（{}）";
inline constexpr std::string_view kThinkingRefusedLog = "本地模型拒收思考参数（HTTP {}），剥参重发一次：{}";
inline constexpr std::string_view kLocalHttpStatus = "本地模型回 HTTP {}：{}";
inline constexpr std::string_view kLocalStalled = "本地模型流中断（增量超时）";
// Chosen over kLocalStalled while no answer text has been seen, even if pieces without text have
// arrived.
inline constexpr std::string_view kLocalNoFirstText = "本地模型迟迟不出首字（首字超时）";
inline constexpr std::string_view kLocalBroken = "本地模型连接断开（{}）";
// Also the error of a turn that was abandoned while still waiting in the local queue.
inline constexpr std::string_view kLocalEmpty = "本地模型没回话（空流）";
inline constexpr std::string_view kLocalDoneLog = "本地模型 {} 一轮回话完成（{} 字，首字 {}s，耗时 {}s，usage={}）";
// Logged in place of the usage JSON when the parser holds none.
inline constexpr std::string_view kUsageUnknown = "未知";
inline constexpr std::string_view kLocalModelError = "本地模型报错：{}";
inline constexpr std::string_view kUnknownError = "未知";

// Web search through the cloud link.
inline constexpr std::string_view kSearchPrefix = "ws";
inline constexpr std::string_view kSearchEmpty = "搜索词不能为空";
// The 20 is part of the text. It agrees with the default search_wait of 20000 ms and does not
// follow a changed setting.
inline constexpr std::string_view kSearchTimeout = "搜索超时（>20s）";
inline constexpr std::string_view kSearchBadReply = "搜索回话不认识";

}  // namespace pellix::node::agent::texts
