// The node core's own texts (configuration, folder, log, name, status), byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::core_texts {

// Configuration file.
inline constexpr std::string_view kConfigFileName = "home-node.toml";
inline constexpr std::string_view kConfigPathEnv = "HOME_NODE_CONFIG";
inline constexpr std::string_view kConfigUnreadable = "配置读不了: {}";
inline constexpr std::string_view kPairingExists = "配置已存在: {}（不动它）";
inline constexpr std::string_view kShareModeRw = "rw";
inline constexpr std::string_view kShareModeRo = "ro";
inline constexpr std::string_view kControlFull = "full";
inline constexpr std::string_view kControlDefault = "default";

// Decoder texts; the record names are those the reader names in its faults.
inline constexpr std::string_view kStructServerCfg = "struct ServerCfg";
inline constexpr std::string_view kStructUlvediCfg = "struct UlvediCfg";
inline constexpr std::string_view kStructNodeCfg = "struct NodeCfg";
inline constexpr std::string_view kStructFsShare = "struct FsShare";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kWrongType = "invalid type: {}, expected {} for key `{}` at line {} column {}";
inline constexpr std::string_view kSyntaxError = "TOML parse error at line {}, column {}: {}";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Node folder and log.
inline constexpr std::string_view kNodeLogFileName = "node.log";
inline constexpr std::string_view kStderrLine = "[node] {}\n";
inline constexpr std::string_view kLogLine = "[{}] {}\n";

// Node name.
inline constexpr std::string_view kNodeNameEnv = "HOME_NODE_NAME";
inline constexpr std::string_view kComputerNameEnv = "COMPUTERNAME";
inline constexpr std::string_view kHostnameEnv = "HOSTNAME";
inline constexpr std::string_view kHostnameProgram = "hostname";
inline constexpr std::string_view kFallbackNodeName = "desktop-pc";

// Loading the node.
inline constexpr std::string_view kConfigUnreadableLog = "节点配置读不了（按未配对待）: {}";
inline constexpr std::string_view kNotPairedLog = "节点未配对（无 token）：先是个聊天客户端，不跑节点";
inline constexpr std::string_view kPairedLog = "节点已配对：{}";

// Node status and node-state file.
inline constexpr std::string_view kProgramVersion = "0.8.5";
inline constexpr std::string_view kNodeStateFileName = "node-state.json";
inline constexpr std::string_view kBizStateFile = "biz_state.json";
inline constexpr std::string_view kFollowStateFile = "follow_state.json";
inline constexpr std::string_view kCollectorLogFile = "collector.log";
inline constexpr std::string_view kBizStateName = "biz_state";
inline constexpr std::string_view kFollowStateName = "follow_state";
inline constexpr std::string_view kCollectorLogName = "collector_log";
inline constexpr std::string_view kAgeKey = "{}_age_sec";

// Saved dialogues folder.
inline constexpr std::string_view kSessionsFolder = "agent-sessions";

// Screenshot files.
inline constexpr std::string_view kScreensFolder = "screens";
inline constexpr std::string_view kBadScreenName = "截图名不对";
inline constexpr std::string_view kScreenUnreadable = "截图读不出: {}";
inline constexpr std::string_view kScreenNoPixels = "截屏没带回像素（b64 空）";
inline constexpr std::string_view kScreenBadBase64 = "截屏 base64 解不开: {}";
inline constexpr std::string_view kScreenBadBase64Reason = "不是标准 base64（字母表外的字符、补位“=”不对或夹了空白）";
inline constexpr std::string_view kScreensDirFailed = "截图目录建不了: {}";
inline constexpr std::string_view kScreenWriteFailed = "截图写不进盘: {}";
inline constexpr std::string_view kScreenBadSessionReason = "会话 id 不能当文件名";

}  // namespace pellix::node::core_texts
