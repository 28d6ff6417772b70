// Fixed texts of the local tools, byte for byte as the model and the cloud see them.
#pragma once

#include <string_view>

namespace pellix::tools::texts {

// Share path resolution.
inline constexpr std::string_view kBadPath = "路径不合法";
inline constexpr std::string_view kNoShares = "这台电脑还没有授权任何文件夹";
inline constexpr std::string_view kNotAuthorised = "这个文件夹没有授权";
inline constexpr std::string_view kReadOnly = "这个目录是只读的";
inline constexpr std::string_view kRepoInternals = "这个位置是版本库的内部文件，默认模式下不让改";
inline constexpr std::string_view kShareGone = "授权的文件夹在电脑上不见了";
inline constexpr std::string_view kFileGone = "文件不在了";

// File operations.
inline constexpr std::string_view kUnknownFsOp = "未知文件操作: {}";
inline constexpr std::string_view kReadIsFolder = "这是文件夹，点进去看";
inline constexpr std::string_view kImageTooLarge = "图片超过 20MB，先回电脑上看";
inline constexpr std::string_view kTextTooLarge = "文本超过 512KB，先回电脑上看";
inline constexpr std::string_view kOtherTooLarge = "这类文件先回电脑上看（超过 20MB）";
inline constexpr std::string_view kUnreadable = "读不了";
inline constexpr std::string_view kNotText = "这个文件不是文本（编码认不出）";
inline constexpr std::string_view kWriteIsFolder = "目标是个文件夹，不能当文件写";
inline constexpr std::string_view kBadBase64 = "文件内容解码失败";
inline constexpr std::string_view kUploadTooLarge = "文件超过 20MB，传不了";
inline constexpr std::string_view kWriteTextTooLarge = "文本超过 512KB，存不了";
inline constexpr std::string_view kBadMtime = "mtime 口径不对";
inline constexpr std::string_view kChangedOnDisk = "文件在电脑上已被改动，刷新后再试";
inline constexpr std::string_view kWriteRefused = "这个文件被占用或系统不让写";
inline constexpr std::string_view kWriteFailed = "写失败: {}";
inline constexpr std::string_view kNotAFolder = "这是个文件，不是文件夹";
inline constexpr std::string_view kListRefused = "这个文件夹系统不让看";
inline constexpr std::string_view kNoPattern = "pattern 没写：给关键词或正则";
inline constexpr std::string_view kNameTaken = "同名文件或文件夹已存在";
inline constexpr std::string_view kMkdirFailed = "建不了: {}";
inline constexpr std::string_view kAlreadyGone = "已经不在了";
inline constexpr std::string_view kTrashFailed = "删失败（没进回收站）: {}";
inline constexpr std::string_view kBadNewName = "新名字不合法（只改名字，不动位置）";
inline constexpr std::string_view kRenameFailed = "改名失败: {}";
// The authorised folder itself is never deleted or renamed through a file tool.
inline constexpr std::string_view kShareRootFixed = "授权的文件夹本身不能删除或改名";

// Tool executor.
inline constexpr std::string_view kBrowserTasksOff =
    "这台电脑已关闭信息抓取任务，用不了浏览器（设置→这台电脑可重新开启）";
inline constexpr std::string_view kBrowserNeedsFull = "这台电脑没开完全控制，用不了浏览器";
inline constexpr std::string_view kToolNeedsFull = "这台电脑没开完全控制，用不了这个工具";
inline constexpr std::string_view kFileThreadDied = "执行线程挂了: {}";
inline constexpr std::string_view kScreenThreadDied = "截屏线程挂了: {}";
inline constexpr std::string_view kMouseThreadDied = "鼠标线程挂了: {}";
inline constexpr std::string_view kKeyboardThreadDied = "键盘线程挂了: {}";
inline constexpr std::string_view kUnknownTool = "未知工具: {}";
inline constexpr std::string_view kUnknownFullTool = "未知完全控制工具: {}";
// A tool whose part of the node is not wired into this build.
inline constexpr std::string_view kToolMissing = "这台电脑上还没有这个工具: {}";

// Shell commands (run_cmd and the checks' runner).
inline constexpr std::string_view kEmptyCommand = "command 不能为空（把要执行的命令完整写进来）";
inline constexpr std::string_view kCommandStartFailed = "命令起不来: {}";
inline constexpr std::string_view kCommandTimedOut = "命令超时（>{}s）被收掉";
inline constexpr std::string_view kCommandAbandoned = "命令超时（>{}s），先收这个结果";
inline constexpr std::string_view kNobrelFailed = "建 .nobrel 目录失败: {}";
inline constexpr std::string_view kBackgroundLogFailed = "后台日志开不出来（{}）: {}";
inline constexpr std::string_view kBackgroundNoPid = "后台进程 pid 拿不到，已收回";
inline constexpr std::string_view kBackgroundNote = "后台已起（输出落 {}）。停它跑：{}。壳退出时整树会被内核收掉";
inline constexpr std::string_view kOutputCut = "…（输出过长已截断）";
inline constexpr std::string_view kNobrelFolder = ".nobrel";

// Screen capture, mouse and keyboard.
inline constexpr std::string_view kScreenSizeUnknown = "屏幕尺寸读不出来";
inline constexpr std::string_view kScreenNoContext = "屏幕设备上下文拿不到";
inline constexpr std::string_view kScreenNoPixels = "截屏读不出像素";
inline constexpr std::string_view kPngFailed = "PNG 编不了: {}";
inline constexpr std::string_view kBadMouseAction = "action 要是 move/click/dbl/right/down/up/scroll 之一";
inline constexpr std::string_view kMissingX = "缺 x（屏幕坐标）";
inline constexpr std::string_view kMissingY = "缺 y（屏幕坐标）";
inline constexpr std::string_view kMouseNotSent = "鼠标事件没送进去";
inline constexpr std::string_view kNoKeyOrText = "要给 text（要打的字）或 key（按键，如 ctrl+s）";
inline constexpr std::string_view kUnknownKey = "不认识的键: {}";
inline constexpr std::string_view kNoMainKey = "组合键里没认出主键";
inline constexpr std::string_view kKeysNotSent = "键盘事件没送进去";

// Web page fetch.
inline constexpr std::string_view kOnlyHttp = "只抓 http/https 网页";
inline constexpr std::string_view kHostNotPublic = "{} 不是公网地址，抓不了";
inline constexpr std::string_view kHostUnresolved = "域名解不出: {}";
inline constexpr std::string_view kResolvedPrivate = "{} 解析到了内网地址，抓不了";
inline constexpr std::string_view kFetchClientFailed = "HTTP 客户端起不来: {}";
inline constexpr std::string_view kFetchFailed = "抓不到: {}";
inline constexpr std::string_view kRedirectAbsolute = "网页跳转到了 {}，直接抓这个新地址";
inline constexpr std::string_view kRedirectRelative = "网页跳转了（{}），新地址是相对路径，抓不了";
inline constexpr std::string_view kRedirectNoTarget = "网页跳转了（{}）但没带新地址";
inline constexpr std::string_view kPageStatus = "网页回了 {}";
inline constexpr std::string_view kBodyUnreadable = "读不动: {}";
// The URL's host reads differently to the guard and to the client.
inline constexpr std::string_view kAmbiguousHost = "URL 的主机名读不明白";
inline constexpr std::string_view kFetchAbandoned = "request cancelled";
inline constexpr std::string_view kPageTooLarge = "网页超过 8MB，抓不下";
inline constexpr std::string_view kPaidArticleNotice =
    "（这篇是公众号付费文章，公开区只有标题、作者和前言/摘要，正文需在微信里购买后查看）";
inline constexpr std::string_view kFetchUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) PellixDesktopAgent/0.1";

// Douyin short-video resolver.
inline constexpr std::string_view kShareUrlMissing = "share_url 必填：把抖音 App 分享出来的整段口令（含链接）贴进来";
inline constexpr std::string_view kNoBaseUrl = "云端地址没配，用不了这个工具";
inline constexpr std::string_view kResolverDown = "解析服务没连上（{}），稍后再试";
inline constexpr std::string_view kResolverNotJson = "解析服务应答不是 JSON（HTTP {}）";
inline constexpr std::string_view kResolverFailed = "抖音解析没成：{}";
inline constexpr std::string_view kResolverNoContent = "解析服务这会儿没取到内容";
inline constexpr std::string_view kResolverPath = "/node/douyin/video";
inline constexpr std::string_view kNodeTokenHeader = "X-Node-Token";
inline constexpr std::string_view kDouyinFramePrefix = "douyin-";

// Douyin login profile.
inline constexpr std::string_view kDouyinProfileEnv = "DOUYIN_PROFILE";
inline constexpr std::string_view kProfilesFolder = "profiles";
inline constexpr std::string_view kDouyinProfileFolder = "douyin";
inline constexpr std::string_view kProfileLocalState = "Local State";
inline constexpr std::string_view kProfileDefault = "Default";
inline constexpr std::string_view kNotAProfile = "这个目录不像是抖音登录态，没敢删：{}";
inline constexpr std::string_view kProfileNotDeleted = "抖音登录态删不掉（扫码窗口是不是还开着？关掉窗口再试一次）: {}";
inline constexpr std::string_view kProfileInUse = "浏览器正在用这个目录（进程 {}）";
inline constexpr std::string_view kBrowserLogLine = "[browser] {}";
inline constexpr std::string_view kDouyinLoginCleared = "抖音登录态已清除（profile 已删）";

}  // namespace pellix::tools::texts
