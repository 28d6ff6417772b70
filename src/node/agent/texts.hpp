// The agent task runner's own texts, byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::agent::texts {

// Acceptance checks.
inline constexpr std::string_view kVerifyProfilesFile = "verify-profiles.json";
inline constexpr std::string_view kProfileOff = "off";
inline constexpr std::string_view kCheckEmpty = "验收命令是空的";
inline constexpr std::string_view kCheckTimedOut = "验收命令超时（>{}s）被收掉";
inline constexpr std::string_view kCheckNotRun = "闸没跑成：{}";
inline constexpr std::string_view kItemCheckPrefix = "任务验收";
inline constexpr std::string_view kArtifactsStage = "产物对账";
inline constexpr std::string_view kArtifactsCmd = "产物对账（存在非空）: {}";
inline constexpr std::string_view kArtifactsAllThere = "{} 件全在";
inline constexpr std::string_view kArtifactsMissing = "缺失: {}";

// Git probe and commit habit.
inline constexpr std::string_view kGitStartFailed = "git 起不来（本机没装？）：{}";
inline constexpr std::string_view kGitTimedOut = "git {} 超时（{}s）";
inline constexpr std::string_view kGitExitCode = "git {} 退出码 {}";
inline constexpr std::string_view kHabitAutoCommit = "auto_commit";
inline constexpr std::string_view kCommitMessage = "任务「{}」收尾惯例提交（Yelva）";
inline constexpr std::string_view kDefaultTaskTitle = "任务";
inline constexpr std::string_view kHabitUnsupported = "本机这个项目跑不了「{}」惯例，这次跳过";
inline constexpr std::string_view kHabitNotRepo = "项目目录不是 git 仓库，惯例这次没执行";
inline constexpr std::string_view kHabitStatusFailed = "惯例提交失败：git status 跑不了（{}）";
inline constexpr std::string_view kHabitNothingToCommit = "没有未提交的改动，惯例这次不用提交";
inline constexpr std::string_view kHabitAddFailed = "惯例提交失败：git add 没过（{}）";
inline constexpr std::string_view kHabitCommitFailed = "惯例提交失败：{}";
inline constexpr std::string_view kHabitCommitted = "已按惯例提交代码 {}（未推送）";
inline constexpr std::string_view kHabitPushFailed = "惯例提交成功 {}，但推送失败：{}";
inline constexpr std::string_view kHabitPushed = "已按惯例提交代码 {} 并推送到远程";

// Task intake and session registry.
inline constexpr std::string_view kBrainNoSessionId = "agent_brain 载荷缺 session_id";
inline constexpr std::string_view kStopReceivedLog = "任务对话 {} 收到停止";
inline constexpr std::string_view kBrainChangedLog = "任务对话 {} 换大脑 → {}（下一轮起生效）";
inline constexpr std::string_view kCloudBrain = "云端模型";
inline constexpr std::string_view kBrainIncompleteLog = "brain=local 但服务信息不全，本轮回落云端模型链";
inline constexpr std::string_view kBrainSourceLocal = "local";
inline constexpr std::string_view kAnthropicProvider = "anthropic";
inline constexpr std::string_view kThinkingOn = "on";

// Session run and its end.
inline constexpr std::string_view kStartMissingIds = "agent_start 载荷缺 session_id/share";
inline constexpr std::string_view kBadSessionId = "会话 id 不合法";
inline constexpr std::string_view kRunStartLog = "任务对话开跑 {}（{}/{}）";
inline constexpr std::string_view kRunDoneLog = "任务对话完成 {}（{} tokens）";
inline constexpr std::string_view kRunStoppedLog = "任务对话停止 {}（{} tokens）";
inline constexpr std::string_view kRunFailedLog = "任务对话失败 {}: {}";
inline constexpr std::string_view kRunPanicLog = "任务对话 {} 执行轮 panic: {}";
inline constexpr std::string_view kRunCrashed = "执行位这一轮崩了（{}）";
inline constexpr std::string_view kCrashNotStdException = "抛出的不是标准异常";

// Session events.
inline constexpr std::string_view kBeatStill = "still";

// Task-dialogue loop.
inline constexpr std::string_view kChatKind = "chat";
inline constexpr std::string_view kBigWindowLog = "任务对话 {} 本地线上下文大窗口档（水位 {} 字，压透频率降数量级）";
inline constexpr std::string_view kCloudTurnLog = "任务对话 {} 云端一轮完成（{} 字，耗时 {}s，tokens={}，cached={}）";
inline constexpr std::string_view kEngineLogLine = "任务对话 {} {}";
inline constexpr std::string_view kNotifyPlanTitle = "Yelva等你批方案";
inline constexpr std::string_view kNotifyAskTitle = "Yelva有问题问你";
inline constexpr std::string_view kNotifyHabitTitle = "Yelva提议设惯例";
inline constexpr std::string_view kHabitAskConfirm = "确认";
inline constexpr std::string_view kHabitAskCancel = "取消";
inline constexpr std::string_view kBudgetLoopEnded = "模型连续 {} 轮都报额度用尽，这次任务只好收了";
inline constexpr std::string_view kBatchCallCrashed = "这个工具调用崩了";

// Prompt sections.
inline constexpr std::string_view kOsLine = "正在用户的 {} 电脑上干活";
inline constexpr std::string_view kFolderLabel = "授权文件夹";
inline constexpr std::string_view kFolderBoundary = "授权边界：授权文件夹「{}」。你的一切文件操作只能发生在这个文件夹内，出不去。\n";
inline constexpr std::string_view kFullBoundary =
    "授权边界：完全控制模式——这台电脑整个交给你。全部文件都能读写（路径可给 {} 绝对路径；             "
    "相对路径以授权文件夹根为基准）；命令、屏幕、鼠标、键盘都可用。             "
    "需要管理员权限的操作（装软件等）会弹系统确认框，由用户亲自确认。\n";
// The command catalogue; {} is the platform's run_cmd line.
inline constexpr std::string_view kCommandCatalogue =
    "{}\n"
    "             - screen_shot {} 截全屏给你看（图直接进你的视野，结果带前台窗口标题）\n"
    "             - mouse       {\"action\": \"move|click|dbl|right|down|up|scroll\", \"x\": .., \"y\": ..} "
    "控制鼠标（坐标=屏幕像素，全域；scroll 用 delta）\n"
    "             - keyboard    {\"text\": \"要打的字\"} 或 {\"key\": \"ctrl+s\"} 键盘输入（中文可直接打）\n"
    "              - douyin.video {\"share_url\": \"分享口令或链接\"} "
    "抖音视频全解：分享口令取标题文案/作者/时长/数据+语音转写（视频里说了什么）+六帧画面概览图（要描述画面/图案时用）；"
    "没解析过的视频要在服务端下载转写，首解析得等两三分钟\n";
inline constexpr std::string_view kBrowserCatalogue =
    " - browser.open  {\"url\": \"https://...\"} 在真浏览器里打开网页（用户在实况窗全程看得见；已在目标页就别重开）\n"
    "             - browser.read  {} 读当前页可操作元素清单（ref 编号+角色+名称），动手前先读它拿定位\n"
    "             - browser.click {\"ref\": 3, \"label\": \"免费注册\"} "
    "按 ref 点元素（label=元素名一句话，给用户看时间线）\n"
    "             - browser.type  {\"ref\": 7, \"text\": \"...\", \"submit\": false} "
    "往输入框打字（submit=true 打完顺带回车；下拉框给选项文字）\n"
    "             - browser.key   {\"keys\": \"Enter\"} 或 {\"keys\": \"ctrl+a\"} 按键/组合键\n"
    "             - browser.screenshot {} 截当前网页给你看（核实视觉效果时用）\n"
    "             - browser.close {} 用完关浏览器\n"
    "             浏览器纪律：先 browser.read 拿 ref 再操作，别凭记忆点旧 ref（报「页面变了」就重新 "
    "read）；页面加载完、点完按钮后都以最近一次 read 为准。";

// Saved dialogues and audit log.
inline constexpr std::string_view kSaveDirFailedLog = "任务对话 {} 续聊档目录建不了（{}）";
inline constexpr std::string_view kSaveWriteFailedLog = "任务对话 {} 续聊档写不进（{}），追问续跑会丢上下文";
inline constexpr std::string_view kSaveRenameFailedLog = "任务对话 {} 续聊档换不进位（{}）";
inline constexpr std::string_view kSaveCorruptLog = "任务对话 {} 续聊档损坏（{}），按新档起跑";
inline constexpr std::string_view kAuditFailedLog = "任务对话 {} 审计档写不进——留痕要真落，这里出声不静默";

// Screenshots of a model turn.
inline constexpr std::string_view kTurnScreenUnreadableLog = "任务截图 {} 读不回（{}），模型这轮看不见该图";
inline constexpr std::string_view kPngDataUrl = "data:image/png;base64,{}";

}  // namespace pellix::node::agent::texts
