// Shared set-up of the session-browser tests: headless chromium with the
// automation tests' resolver rules (stock.test is 127.0.0.1), a fixture site
// on 127.0.0.1, a recording live sink, and the agent's tool executor with
// full control and browser tasks on.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "src/base/base64.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/browser/sweep.hpp"
#include "src/node/browser_ctrl/browser_tool.hpp"
#include "src/node/browser_ctrl/ctrl_timings.hpp"
#include "src/node/browser_ctrl/live_commands.hpp"
#include "src/node/browser_ctrl/live_sink.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/screen_tools.hpp"
#include "src/node/tools/tool_dispatch.hpp"
#include "tests/node/agent/node_log_dir.hpp"
#include "tests/node/browser/browser_fixture.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::browser_ctrl::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

inline FakeReply html(std::string body) {
  FakeReply r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

// The page of the tool tests: one of each kind of element, and a title that
// shows what happened.
inline constexpr const char* kFormPage = R"html(<!doctype html><title>start</title>
<a href="/next">next page</a>
<button onclick="document.title='clicked'">Press me</button>
<button onclick="alert('hi'); document.title='after alert'">Alert me</button>
<form action="/search" method="get"><input name="q" value="old" aria-label="query"></form>
<select onchange="document.title='picked ' + this.value"><option value="r">red</option><option value="g">green</option></select>
<div style="display:none"><button>hidden</button></div>
<script>
document.addEventListener('keydown', (e) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  document.title = 'key ' + (e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + (e.shiftKey ? 'shift+' : '') + e.key;
});
</script>)html";

// The page of the live-view input tests: the title names the last input.
inline constexpr const char* kInputPage = R"html(<!doctype html><title>input</title>
<style>body{margin:0;height:3000px} #b{position:absolute;left:100px;top:50px;width:200px;height:100px}</style>
<button id="b">target</button>
<script>
sessionStorage.n = String(Number(sessionStorage.n || 0) + 1);
document.title = 'loads ' + sessionStorage.n;
const b = document.getElementById('b');
b.addEventListener('click', (e) => { document.title = 'click ' + e.clientX + ',' + e.clientY; });
b.addEventListener('dblclick', () => { document.title = 'dbl'; });
b.addEventListener('contextmenu', (e) => { e.preventDefault(); document.title = 'right'; });
window.addEventListener('wheel', (e) => { document.title = 'wheel ' + e.deltaY; });
document.addEventListener('keydown', (e) => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  document.title = 'key ' + (e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey ? 'shift+' : '') + e.key;
});
</script>)html";

// What the live sink received.
class RecordingSink {
 public:
  void install() {
    LiveSink s;
    s.live = [this](const std::string& sid, bool on) {
      std::lock_guard lk(mu_);
      live_.push_back(sid + (on ? " on" : " off"));
      cv_.notify_all();
    };
    s.frame = [this](LiveFrame f, std::function<void()> taken) {
      {
        std::lock_guard lk(mu_);
        frames_.push_back(std::move(f));
        if (frames_.size() > 8) frames_.pop_front();
        ++frame_count_;
        cv_.notify_all();
      }
      taken();
    };
    set_live_sink(std::move(s));
  }
  std::vector<std::string> live() {
    std::lock_guard lk(mu_);
    return live_;
  }
  bool wait_live(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return live_.size() >= n; });
  }
  // The first frame of `sid` after `after` frames that satisfies `pred`.
  std::optional<LiveFrame> wait_frame(const std::function<bool(const LiveFrame&)>& pred,
                                      std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mu_);
    std::optional<LiveFrame> found;
    cv_.wait_for(lk, limit, [&] {
      for (const auto& f : frames_)
        if (pred(f)) found = f;
      return found.has_value();
    });
    return found;
  }
  std::size_t frame_count() {
    std::lock_guard lk(mu_);
    return frame_count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> live_;
  std::deque<LiveFrame> frames_;
  std::size_t frame_count_ = 0;
};

// Width and height from a JPEG's start-of-frame segment; 0 × 0 when not a JPEG.
inline std::pair<int, int> jpeg_size(const std::string& bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    return {0, 0};
  std::size_t i = 2;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i + 9 < bytes.size()) {
    if (at(i) != 0xFF) return {0, 0};
    const unsigned char marker = at(i + 1);
    const std::size_t len = (at(i + 2) << 8) | at(i + 3);
    if (marker >= 0xC0 && marker <= 0xC2) return {(at(i + 7) << 8) | at(i + 8), (at(i + 5) << 8) | at(i + 6)};
    i += 2 + len;
  }
  return {0, 0};
}

// Width and height from a PNG's header; 0 × 0 when not a PNG.
inline std::pair<int, int> png_size(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](std::size_t k) {
    return (static_cast<unsigned char>(bytes[k]) << 24) | (static_cast<unsigned char>(bytes[k + 1]) << 16) |
           (static_cast<unsigned char>(bytes[k + 2]) << 8) | static_cast<unsigned char>(bytes[k + 3]);
  };
  return {be32(16), be32(20)};
}

// Limits long enough for a loaded machine, short enough that a stuck step ends the test.
inline void use_test_browser_ctrl_timings() {
  BrowserCtrlTimings t;
  t.action = 20s;
  t.command = 5s;
  t.load = 10s;
  set_browser_ctrl_timings(t);
}

class SessionBrowserTest : public browser::testing::BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    node_log_path = agent::testing::log_dir() / "node.log";
    use_test_browser_ctrl_timings();
    sink.install();
    site.on("/", [](const net::ServerRequest&) { return html(kFormPage); });
    site.on("/next", [](const net::ServerRequest&) { return html("<title>next</title><a href='/'>back</a>"); });
    site.on("/search", [](const net::ServerRequest&) { return html("<title>searched</title>"); });
    site.on("/input", [](const net::ServerRequest&) { return html(kInputPage); });
    site.on("/other", [](const net::ServerRequest&) { return html("<title>other</title>"); });
    pellix::testing::write_test_file(root.path() / "home-node.toml",
                                     "[node]\nmode = \"full\"\nbrowser_tasks = true\n");
    ctx.node_dir = root.path() / "node";
    fs::create_directories(ctx.node_dir);
    ctx.session_id = "s1";
    ctx.config = make_config_store(root.path() / "home-node.toml");
    ctx.blocking = pool.get_executor();
    auto b = std::make_shared<tools::ToolBackends>();
    b->run_browser_tool = [](const fs::path& dir, const std::string& sid, const std::string& name, const Json& args) {
      return run_browser_tool(dir, sid, name, args);
    };
    tools::install_screen_tools(*b, pool.get_executor());
    ctx.backends = b;
  }
  void TearDown() override {
    const Json live = browser_live_now();
    for (const auto& sid : live["sids"]) close(sid.get<std::string>());
    set_live_sink({});
    set_browser_ctrl_timings({});
    pool.join();
    BrowserFixture::TearDown();
  }

  std::string url(const std::string& path) { return "http://stock.test:" + std::to_string(site.port()) + path; }

  exec::ToolOutcome tool(const std::string& sid, const std::string& name, Json args = Json::object()) {
    tools::ToolCallCtx c = ctx;
    c.session_id = sid;
    return boost::asio::co_spawn(pool, tools::dispatch_agent_tool(c, name, std::move(args)), boost::asio::use_future)
        .get();
  }
  Json ok(const std::string& sid, const std::string& name, Json args = Json::object()) {
    auto out = tool(sid, name, std::move(args));
    EXPECT_TRUE(out.ok) << name << ": " << out.error;
    return out.value;
  }
  std::string error(const std::string& sid, const std::string& name, Json args = Json::object()) {
    auto out = tool(sid, name, std::move(args));
    EXPECT_FALSE(out.ok) << name << " succeeded: " << dump_json(out.value);
    return out.error;
  }
  void close(const std::string& sid) {
    boost::asio::co_spawn(pool, close_session_browser(sid), boost::asio::use_future).get();
  }
  // The ref of the element of `role` whose name is `name` in a read result.
  static std::int64_t ref_of(const Json& read, const std::string& role, const std::string& name) {
    for (const auto& e : read["elements"])
      if (e["role"] == role && e["name"] == name) return e["ref"].get<std::int64_t>();
    ADD_FAILURE() << "no " << role << " " << name << " in " << dump_json(read);
    return 0;
  }
  // browser_state's title once it equals `want` (pages set it a moment after the input).
  std::string wait_title(const std::string& sid, const std::string& want, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
      auto st = browser_state(sid);
      if (st.ok()) last = json_string_or(*st, "title");
      if (last == want) break;
      std::this_thread::sleep_for(20ms);
    }
    return last;
  }

  FakeOrigin site;
  RecordingSink sink;
  boost::asio::thread_pool pool{4};
  tools::ToolCallCtx ctx;
  fs::path node_log_path;
};

}  // namespace pellix::node::browser_ctrl::testing
