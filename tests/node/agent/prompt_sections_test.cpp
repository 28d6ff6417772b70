#include "src/node/agent/prompt_sections.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent {
namespace {

namespace fs = std::filesystem;

const std::string kWindowsCommandLines =
    " - run_cmd     {\"command\": \"...\", \"timeout_secs\": 120, \"background\": false} 执行 PowerShell 命令（装软件、改配置都走它；回 stdout/stderr/退出码）。要常驻的服务/预览进程（dev server 等）必须给 background=true 起：跨平台不弹窗，输出落 .nobrel/bg-*.log，回 pid——停它跑 taskkill /PID <pid> /T /F（Windows）或 kill <pid>（mac/linux）。禁止拿 Start-Process、WMI Win32_Process.Create、nohup/& 自起后台：Windows 会往桌面弹可见黑框，且进程脱出管辖收不回来\n"
    "             - screen_shot {} 截全屏给你看（图直接进你的视野，结果带前台窗口标题）\n"
    "             - mouse       {\"action\": \"move|click|dbl|right|down|up|scroll\", \"x\": .., \"y\": ..} 控制鼠标（坐标=屏幕像素，全域；scroll 用 delta）\n"
    "             - keyboard    {\"text\": \"要打的字\"} 或 {\"key\": \"ctrl+s\"} 键盘输入（中文可直接打）\n"
    "              - douyin.video {\"share_url\": \"分享口令或链接\"} 抖音视频全解：分享口令取标题文案/作者/时长/数据+语音转写（视频里说了什么）+六帧画面概览图（要描述画面/图案时用）；没解析过的视频要在服务端下载转写，首解析得等两三分钟\n";

const std::string kBrowserLines =
    " - browser.open  {\"url\": \"https://...\"} 在真浏览器里打开网页（用户在实况窗全程看得见；已在目标页就别重开）\n"
    "             - browser.read  {} 读当前页可操作元素清单（ref 编号+角色+名称），动手前先读它拿定位\n"
    "             - browser.click {\"ref\": 3, \"label\": \"免费注册\"} 按 ref 点元素（label=元素名一句话，给用户看时间线）\n"
    "             - browser.type  {\"ref\": 7, \"text\": \"...\", \"submit\": false} 往输入框打字（submit=true 打完顺带回车；下拉框给选项文字）\n"
    "             - browser.key   {\"keys\": \"Enter\"} 或 {\"keys\": \"ctrl+a\"} 按键/组合键\n"
    "             - browser.screenshot {} 截当前网页给你看（核实视觉效果时用）\n"
    "             - browser.close {} 用完关浏览器\n"
    "             浏览器纪律：先 browser.read 拿 ref 再操作，别凭记忆点旧 ref（报「页面变了」就重新 read）；页面加载完、点完按钮后都以最近一次 read 为准。";

const std::string kWindowsFullBoundary =
    "授权边界：完全控制模式——这台电脑整个交给你。全部文件都能读写（路径可给 C:/... 绝对路径；             相对路径以授权文件夹根为基准）；命令、屏幕、鼠标、键盘都可用。             需要管理员权限的操作（装软件等）会弹系统确认框，由用户亲自确认。\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AgentToolPrompt, WindowsProfileGivesTheFullControlSectionsExactly) {
  const std::string p = build_agent_tool_prompt({"work", "proj", true, "提示一句", std::nullopt, false},
                                                windows_prompt_profile());
  EXPECT_TRUE(has(p, "正在用户的 Windows 电脑上干活"));
  EXPECT_TRUE(has(p, kWindowsFullBoundary));
  EXPECT_TRUE(has(p, kWindowsCommandLines));
  EXPECT_TRUE(has(p, kBrowserLines));
  EXPECT_TRUE(has(p, "提示一句"));
}

TEST(AgentToolPrompt, FolderBoundaryWithoutCataloguesOutsideFullControl) {
  struct Case {
    const char* name;
    bool full, chat;
  };
  for (const Case c : {Case{"task lane", false, false}, Case{"chat lane", false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string p =
        build_agent_tool_prompt({"我的盘", "", c.full, std::nullopt, std::nullopt, c.chat}, windows_prompt_profile());
    EXPECT_TRUE(has(p, "授权边界：授权文件夹「我的盘」。你的一切文件操作只能发生在这个文件夹内，出不去。\n"));
    EXPECT_FALSE(has(p, "run_cmd     {"));
    EXPECT_FALSE(has(p, "browser.open  {"));
  }
}

TEST(AgentToolPrompt, LinuxProfileNamesThisSystem) {
  const std::string p = build_agent_tool_prompt({"work", "", true, std::nullopt, std::nullopt, false},
                                                linux_prompt_profile());
  EXPECT_TRUE(has(p, "正在用户的 Linux 电脑上干活"));
  EXPECT_TRUE(has(p, "路径可给 /... 绝对路径"));
  EXPECT_TRUE(has(p, "执行 bash 命令"));
  EXPECT_FALSE(has(p, "PowerShell"));
  EXPECT_FALSE(has(p, "taskkill"));
  EXPECT_TRUE(has(p, " - screen_shot {} 截全屏"));
}

TEST(UserMessages, InputsBecomeEngineMessages) {
  struct Case {
    const char* name;
    Json input;
    Json message;
  };
  const Case cases[] = {
      {"bare string", Json(" hi "), Json{{"role", "user"}, {"text", " hi "}}},
      {"mixed images", Json{{"text", "t"}, {"images", {"a", 1, "b"}}},
       Json{{"role", "user"}, {"text", "t"}, {"images", {"a", "b"}}}},
      {"no text", Json{{"images", "nope"}}, Json{{"role", "user"}, {"text", ""}}},
      {"not an object", Json(42), Json{{"role", "user"}, {"text", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_user_input(c.input), c.message);
  }
}

TEST(NormalizeSlashes, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a\\b\\c\\ ", "a/b/c"}, {".", ""}, {"./x", "./x"}, {"//", ""}, {"/a/", "a"}, {"", ""}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalize_slashes(in), out);
  }
}

TEST(LocateInShare, StaysInsideTheShare) {
  pellix::testing::TempDir tmp;
  fs::create_directories(tmp / "share" / "proj");
  fs::create_directories(tmp / "outside");
  fs::create_symlink(tmp / "outside", tmp / "share" / "link");
  pellix::testing::write_test_file(tmp / "home-node.toml", "[[fs_shares]]\nname = \"work\"\npath = \"" +
                                                               (tmp / "share").string() + "\"\nmode = \"rw\"\n");
  auto store = make_config_store(tmp / "home-node.toml");
  const fs::path share = fs::canonical(tmp / "share");
  struct Case {
    const char* share;
    const char* path;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {"work", "proj", share / "proj"},
      {"work", " proj\\ ", share / "proj"},
      {"work", "", share},
      {"work", ".", share},
      {"work", "missing", std::nullopt},
      {"Work", "proj", std::nullopt},
      {"work", "../..", std::nullopt},
      {"work", "../outside", std::nullopt},
      {"work", "proj/../..", std::nullopt},
      {"work", "link", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.share) + " " + c.path);
    EXPECT_EQ(locate_in_share(*store, c.share, c.path), c.found);
  }
  auto unreadable = make_config_store(tmp / "none.toml");
  EXPECT_EQ(locate_in_share(*unreadable, "work", ""), std::nullopt);
}

}  // namespace
}  // namespace pellix::node::agent
