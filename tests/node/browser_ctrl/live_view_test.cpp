#include "src/node/browser_ctrl/live_commands.hpp"

#include <signal.h>

#include "src/base/files.hpp"
#include "tests/node/browser/xvfb.hpp"
#include "tests/node/browser_ctrl/session_browser_fixture.hpp"

namespace pellix::node::browser_ctrl::testing {
namespace {

using LiveViewTest = SessionBrowserTest;

TEST_F(LiveViewTest, FramesAreJpegsOfThePageSize) {
  ok("s1", "browser.open", {{"url", url("/input")}});
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"s1 on"}));
  EXPECT_EQ(browser_live_now(), (Json{{"sids", {"s1"}}}));
  auto first = sink.wait_frame([](const LiveFrame& f) { return f.sid == "s1" && f.w > 0; });
  ASSERT_TRUE(first);
  auto bytes = base64_decode(first->b64);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(jpeg_size(*bytes), std::make_pair(first->w, first->h));

  struct Case {
    std::uint32_t w, h;
    std::uint32_t want_w, want_h;
  };
  for (const Case& c : {Case{1024, 768, 1024, 768}, Case{100, 5000, 320, 2160}, Case{5000, 100, 3840, 320},
                        Case{0, 768, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto answer = browser_viewport("s1", c.w, c.h);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, (Json{{"ok", true}, {"width", c.want_w}, {"height", c.want_h}}));
    auto st = browser_state("s1");
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ((*st)["live"], true);
    EXPECT_EQ((*st)["url"], url("/input"));
    EXPECT_EQ((*st)["width"], c.want_w);
    EXPECT_EQ((*st)["height"], c.want_h);
    if (c.want_w == 0) continue;
    // Frames of that size come (a frame captured while the window still resized may be cut short).
    const bool capped = c.want_w > 2560 || c.want_h > 1600;
    auto sized = sink.wait_frame([&](const LiveFrame& f) {
      if (f.w != static_cast<int>(c.want_w) || f.h != static_cast<int>(c.want_h)) return false;
      auto jpeg = base64_decode(f.b64);
      return jpeg && (capped || jpeg_size(*jpeg) == std::make_pair(f.w, f.h));
    });
    ASSERT_TRUE(sized);
    auto jpeg = base64_decode(sized->b64);
    ASSERT_TRUE(jpeg);
    // Frames are capped at 2560 × 1600, proportions kept.
    const auto [jw, jh] = jpeg_size(*jpeg);
    if (c.want_w <= 2560 && c.want_h <= 1600) {
      EXPECT_EQ(std::make_pair(jw, jh), std::make_pair(static_cast<int>(c.want_w), static_cast<int>(c.want_h)));
    } else {
      EXPECT_LE(jw, 2560);
      EXPECT_LE(jh, 1600);
    }
  }
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"s1 on"}));
}

TEST_F(LiveViewTest, PipInputDrivesThePage) {
  ok("s1", "browser.open", {{"url", url("/input")}});
  ASSERT_TRUE(browser_viewport("s1", 1024, 768).ok());
  EXPECT_EQ(wait_title("s1", "loads 1"), "loads 1");
  struct Case {
    const char* name;
    Json args;
    const char* title;
  };
  const Case cases[] = {
      {"click", {{"kind", "mouse"}, {"action", "click"}, {"x", 150}, {"y", 80}}, "click 150,80"},
      {"dbl", {{"kind", "mouse"}, {"action", "dbl"}, {"x", 150}, {"y", 80}}, "dbl"},
      {"right", {{"kind", "mouse"}, {"action", "right"}, {"x", 150.5}, {"y", 80.5}}, "right"},
      {"wheel", {{"kind", "wheel"}, {"x", 10}, {"y", 10}, {"dx", 0}, {"dy", 120}}, "wheel 120"},
      {"chord", {{"kind", "key"}, {"keys", "ctrl+shift+a"}}, "key ctrl+shift+A"},
      {"reload", {{"kind", "nav"}, {"action", "reload"}}, "loads 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = browser_pip_input("s1", c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (Json{{"ok", true}}));
    EXPECT_EQ(wait_title("s1", c.title), c.title);
  }
  ok("s1", "browser.open", {{"url", url("/other")}});
  EXPECT_EQ(wait_title("s1", "other"), "other");
  ASSERT_TRUE(browser_pip_input("s1", {{"kind", "nav"}, {"action", "back"}}).ok());
  const std::string back = wait_title("s1", "loads 2");  // from the back-forward cache, or loaded again
  EXPECT_TRUE(back == "loads 2" || back == "loads 3") << back;
  EXPECT_EQ(json_string_or(*browser_state("s1"), "url"), url("/input"));

  const std::pair<Json, std::string> refused[] = {
      {{{"kind", "nav"}, {"action", "x"}}, "未知导航动作: x"},
      {{{"kind", "foo"}}, "未知输入类: foo"},
      {{{"kind", "viewport"}, {"width", 800}, {"height", 600}}, "未知输入类: viewport"},
      {Json(nullptr), "未知输入类: "},
      {{{"kind", "mouse"}, {"x", 3}}, "缺 x/y 坐标"},
      {{{"kind", "wheel"}, {"x", "3"}, {"y", 4}}, "缺 x/y 坐标"},
      {{{"kind", "key"}, {"keys", "f13"}}, "不认识的按键: f13"},
  };
  for (const auto& [args, text] : refused) {
    SCOPED_TRACE(dump_json(args));
    auto r = browser_pip_input("s1", args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), text);
  }
}

TEST_F(LiveViewTest, WithoutABrowserTheCommandsSayItIsDone) {
  EXPECT_EQ(*browser_state("none"), (Json{{"live", false}}));
  EXPECT_EQ(browser_viewport("none", 800, 600).error(), "浏览器已收工");
  EXPECT_EQ(browser_pip_input("none", {{"kind", "foo"}}).error(), "浏览器已收工");
  EXPECT_EQ(browser_live_now(), (Json{{"sids", Json::array()}}));
}

std::vector<std::string> profiles_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& name : browser::testing::entries_of(dir))
    if (name.starts_with("pellix-")) out.push_back(name);
  return out;
}

bool log_has(const fs::path& log, const std::string& line) {
  auto text = read_file(log, 16u << 20);
  return text.ok() && text->find("] " + line + "\n") != std::string::npos;
}

TEST_F(LiveViewTest, CloseEndsTheBrowserAndItsProfile) {
  ok("c1", "browser.open", {{"url", url("/")}});
  const auto profiles = profiles_in(root.path());
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(profiles[0].starts_with("pellix-"));
  const std::string profile = (root.path() / profiles[0]).string();
  ASSERT_FALSE(browser::testing::processes_naming(profile).empty());

  close("c1");
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"c1 on", "c1 off"}));
  EXPECT_TRUE(log_has(node_log_path, "[browser-ctrl] 会话浏览器已关 c1"));
  EXPECT_TRUE(browser::testing::none_naming(profile));
  EXPECT_TRUE(profiles_in(root.path()).empty());
  EXPECT_EQ(*browser_state("c1"), (Json{{"live", false}}));
  EXPECT_EQ(browser_viewport("c1", 800, 600).error(), "浏览器已收工");
  EXPECT_EQ(browser_pip_input("c1", {{"kind", "nav"}, {"action", "reload"}}).error(), "浏览器已收工");
  close("c1");  // a second close does nothing
  EXPECT_EQ(sink.live().size(), 2u);
}

TEST_F(LiveViewTest, AKilledBrowserIsDroppedAsByAClose) {
  ok("k1", "browser.open", {{"url", url("/")}});
  const auto profiles = profiles_in(root.path());
  ASSERT_EQ(profiles.size(), 1u);
  const std::string profile = (root.path() / profiles[0]).string();
  const auto launches = browser::browser_launch_count();
  // The browser itself: the process whose command line names the profile and the pipe, without a --type.
  for (int pid : browser::testing::processes_naming("--user-data-dir=" + profile)) {
    auto cmd = read_file("/proc/" + std::to_string(pid) + "/cmdline", 1u << 20);
    if (cmd.ok() && cmd->find("--type=") == std::string::npos) ::kill(pid, SIGKILL);
  }
  ASSERT_TRUE(sink.wait_live(2));
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"k1 on", "k1 off"}));
  EXPECT_EQ(*browser_state("k1"), (Json{{"live", false}}));
  EXPECT_EQ(browser_viewport("k1", 800, 600).error(), "浏览器已收工");
  EXPECT_EQ(browser_live_now(), (Json{{"sids", Json::array()}}));
  EXPECT_TRUE(browser::testing::none_naming(profile));

  EXPECT_EQ(ok("k1", "browser.open", {{"url", url("/next")}})["title"], "next");
  EXPECT_EQ(browser::browser_launch_count(), launches + 1);
  EXPECT_EQ(sink.live(), (std::vector<std::string>{"k1 on", "k1 off", "k1 on"}));
}

TEST_F(LiveViewTest, EventsBeforeTheSinkAreDroppedAndFramesStillFlow) {
  set_live_sink({});
  ok("q1", "browser.open", {{"url", url("/input")}});
  sink.install();
  // Unacked frames would stop the screencast; the page size change makes new ones.
  ASSERT_TRUE(browser_viewport("q1", 1024, 768).ok());
  EXPECT_TRUE(sink.wait_frame([](const LiveFrame& f) { return f.sid == "q1" && f.w == 1024; }));
  EXPECT_TRUE(sink.live().empty());
}

TEST_F(LiveViewTest, AtMostOneFrameWaitsWhileTheWindowHoldsOne) {
  site.on("/anim", [](const net::ServerRequest&) {
    return html("<title>anim</title><div id=d>0</div><script>let n=0;(function f(){"
                "document.getElementById('d').textContent=++n;requestAnimationFrame(f)})()</script>");
  });
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> held;
  std::size_t handed = 0;
  LiveSink s;
  s.frame = [&](LiveFrame, std::function<void()> taken) {
    std::lock_guard lk(mu);
    ++handed;
    held.push_back(std::move(taken));
    cv.notify_all();
  };
  set_live_sink(std::move(s));
  ok("p1", "browser.open", {{"url", url("/anim")}});
  auto wait_handed = [&](std::size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 10s, [&] { return handed >= n; });
  };
  ASSERT_TRUE(wait_handed(1));
  // The page keeps painting; nothing more reaches the window until it took the frame.
  ok("p1", "browser.read");
  ok("p1", "browser.screenshot");
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(handed, 1u);
  }
  for (std::size_t n = 2; n <= 4; ++n) {
    std::function<void()> taken;
    {
      std::lock_guard lk(mu);
      taken = std::move(held.back());
    }
    taken();
    ASSERT_TRUE(wait_handed(n));
  }
  close("p1");
  std::lock_guard lk(mu);
  for (auto& t : held)
    if (t) t();  // a late take after the close touches nothing
}

TEST_F(LiveViewTest, AParkedBrowserUnderXvfbStillSendsFrames) {
  browser::testing::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  auto s = browser::testing::test_settings(root.path());
  s.display = x.display();
  browser::set_browser_settings(s);
  ok("x1", "browser.open", {{"url", url("/input")}});
  EXPECT_TRUE(sink.wait_frame([](const LiveFrame& f) { return f.sid == "x1" && f.w > 0; }));
  // Off screen, it still paints what changes: input through the live view shows in new frames.
  ASSERT_TRUE(browser_viewport("x1", 1024, 768).ok());
  auto before = sink.frame_count();
  ASSERT_TRUE(browser_pip_input("x1", {{"kind", "mouse"}, {"x", 150}, {"y", 80}}).ok());
  EXPECT_EQ(wait_title("x1", "click 150,80"), "click 150,80");
  ok("x1", "browser.open", {{"url", url("/")}});
  EXPECT_TRUE(sink.wait_frame([&](const LiveFrame& f) { return f.sid == "x1" && f.w == 1024 && f.h == 768; }));
  EXPECT_GT(sink.frame_count(), before);
  close("x1");
}

}  // namespace
}  // namespace pellix::node::browser_ctrl::testing
