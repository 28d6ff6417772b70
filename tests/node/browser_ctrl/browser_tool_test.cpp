#include "src/node/browser_ctrl/browser_tool.hpp"

#include <future>

#include "src/base/files.hpp"
#include "tests/node/browser_ctrl/session_browser_fixture.hpp"

namespace pellix::node::browser_ctrl::testing {
namespace {

using BrowserToolTest = SessionBrowserTest;

TEST_F(BrowserToolTest, ReadListsTheVisibleInteractiveElementsInDocumentOrder) {
  Json opened = ok("s1", "browser.open", {{"url", url("/")}});
  EXPECT_EQ(opened["title"], "start");
  EXPECT_EQ(opened["url"], url("/"));
  Json read = ok("s1", "browser.read");
  EXPECT_EQ(read["title"], "start");
  std::vector<std::string> seen;
  std::int64_t n = 0;
  for (const auto& e : read["elements"]) {
    EXPECT_EQ(e["ref"], ++n);
    seen.push_back(e["role"].get<std::string>() + " " + e["name"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"link next page", "button Press me", "button Alert me", "textbox query",
                                            "combobox red"}));
}

TEST_F(BrowserToolTest, ClickTypeAndKeysReachThePage) {
  ok("s1", "browser.open", {{"url", url("/")}});
  Json read = ok("s1", "browser.read");
  EXPECT_EQ(ok("s1", "browser.click", {{"ref", ref_of(read, "button", "Press me")}})["title"], "clicked");
  // A dialog opened by the click is answered; the click returns.
  EXPECT_EQ(ok("s1", "browser.click", {{"ref", ref_of(read, "button", "Alert me")}})["title"], "after alert");
  EXPECT_EQ(ok("s1", "browser.type", {{"ref", ref_of(read, "combobox", "red")}, {"text", "green"}})["title"],
            "picked g");
  // By value when no option has that text.
  EXPECT_EQ(ok("s1", "browser.type", {{"ref", ref_of(read, "combobox", "red")}, {"text", "r"}})["title"], "picked r");
  EXPECT_EQ(error("s1", "browser.type", {{"ref", ref_of(read, "combobox", "red")}, {"text", "blue"}}),
            "下拉框里没有这个选项: blue");
  EXPECT_EQ(error("s1", "browser.type", {{"ref", ref_of(read, "button", "Press me")}, {"text", "x"}}),
            "这个元素不能输入文字");

  ok("s1", "browser.click", {{"ref", ref_of(read, "textbox", "query")}});
  for (auto [keys, title] : std::vector<std::pair<std::string, std::string>>{
           {"ctrl+a", "key ctrl+a"}, {"shift+Tab", "key shift+Tab"}, {"ArrowUp", "key ArrowUp"}, {"esc", "key Escape"}}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(ok("s1", "browser.key", {{"keys", keys}})["title"], title);
  }
  EXPECT_EQ(error("s1", "browser.key", {{"keys", "hyper+q"}}), "不认识的按键: hyper+q");

  // The field's "old" is replaced, and Enter submits the form.
  ok("s1", "browser.type", {{"ref", ref_of(read, "textbox", "query")}, {"text", "new words"}, {"submit", true}});
  ASSERT_TRUE(site.wait_for_requests(3, 5s));
  bool submitted = false;
  for (int i = 0; i < 100 && !submitted; ++i) {
    for (const auto& r : site.requests()) submitted = submitted || r.target == "/search?q=new+words";
    if (!submitted) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(submitted);
}

TEST_F(BrowserToolTest, RefsOfAnOlderDocumentOrReadAreRefused) {
  const std::string changed = "页面变了，先 browser.read 再操作";
  ok("s1", "browser.open", {{"url", url("/")}});
  // No read yet.
  EXPECT_EQ(error("s1", "browser.click", {{"ref", 1}}), changed);
  Json read = ok("s1", "browser.read");
  const auto n = static_cast<std::int64_t>(read["elements"].size());
  for (const Json& ref : {Json(0), Json(-1), Json(n + 1), Json("x"), Json(nullptr)}) {
    SCOPED_TRACE(dump_json(ref));
    EXPECT_EQ(error("s1", "browser.click", {{"ref", ref}}), changed);
  }
  EXPECT_EQ(ok("s1", "browser.click", {{"ref", "2"}})["title"], "clicked");  // a numeric text is a ref too
  ok("s1", "browser.open", {{"url", url("/next")}});
  EXPECT_EQ(error("s1", "browser.click", {{"ref", 1}}), changed);
  EXPECT_EQ(error("s1", "browser.type", {{"ref", 1}, {"text", "x"}}), changed);
  // A fresh read of the new document hands out refs again.
  Json again = ok("s1", "browser.read");
  EXPECT_EQ(ok("s1", "browser.click", {{"ref", ref_of(again, "link", "back")}})["ok"], true);
}

TEST_F(BrowserToolTest, ScreenshotIsSavedAsAPngOfTheViewport) {
  ok("s1", "browser.open", {{"url", url("/")}});
  ASSERT_TRUE(browser_viewport("s1", 1024, 768).ok());
  Json shot = ok("s1", "browser.screenshot");
  EXPECT_EQ(shot.size(), 2u) << dump_json(shot);
  EXPECT_EQ(shot["ok"], true);
  auto bytes = read_file(ctx.node_dir / "screens" / shot["image"].get<std::string>(), 64u << 20);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(png_size(*bytes), std::make_pair(1024, 768));
}

TEST_F(BrowserToolTest, UnknownNamesAndCloseLaunchNothing) {
  const auto before = browser::browser_launch_count();
  EXPECT_EQ(error("fresh", "browser.zoom"), "未知浏览器工具: browser.zoom");
  EXPECT_EQ(ok("fresh", "browser.close"), (Json{{"ok", true}}));
  EXPECT_EQ(error("fresh", "browser.open"), "browser.open 缺 url");
  EXPECT_EQ(error("fresh", "browser.open", {{"url", "  "}}), "browser.open 缺 url");
  close("fresh");
  EXPECT_EQ(browser::browser_launch_count(), before);
  EXPECT_TRUE(sink.live().empty());
  EXPECT_EQ(browser_live_now(), (Json{{"sids", Json::array()}}));
}

TEST_F(BrowserToolTest, TheGatesComeFirst) {
  pellix::testing::write_test_file(root.path() / "home-node.toml", "[node]\nmode = \"default\"\nbrowser_tasks = true\n");
  ctx.config = make_config_store(root.path() / "home-node.toml");
  const auto before = browser::browser_launch_count();
  EXPECT_FALSE(tool("gated", "browser.open", {{"url", url("/")}}).ok);
  EXPECT_EQ(browser::browser_launch_count(), before);
}

TEST_F(BrowserToolTest, ABatchStartsOneBrowser) {
  const auto before = browser::browser_launch_count();
  std::vector<std::future<exec::ToolOutcome>> calls;
  for (const char* name : {"browser.read", "browser.screenshot", "browser.read"}) {
    tools::ToolCallCtx c = ctx;
    c.session_id = "batch";
    calls.push_back(boost::asio::co_spawn(pool, tools::dispatch_agent_tool(c, name, Json::object()),
                                          boost::asio::use_future));
  }
  for (auto& f : calls) EXPECT_TRUE(f.get().ok);
  EXPECT_EQ(browser::browser_launch_count(), before + 1);
  EXPECT_EQ(browser_live_now(), (Json{{"sids", {"batch"}}}));
}

TEST_F(BrowserToolTest, AHungPageFailsTheStepAtItsLimit) {
  BrowserCtrlTimings t = browser_ctrl_timings();
  t.action = 1500ms;
  set_browser_ctrl_timings(t);
  ok("s1", "browser.open", {{"url", url("/")}});
  site.on("/hang", [](const net::ServerRequest&) { return html("<title>hang</title><script>for(;;){}</script>"); });
  // The load of a page whose script never ends.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error("s1", "browser.open", {{"url", url("/hang")}}), "浏览器这一步超时（>2s）没回");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The live view still answers for it.
  EXPECT_EQ(json_bool(*browser_state("s1"), "live"), true);
}

}  // namespace
}  // namespace pellix::node::browser_ctrl::testing
