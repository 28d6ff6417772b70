#include "src/node/browser/launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "src/node/browser/page.hpp"
#include "tests/node/browser/browser_fixture.hpp"
#include "tests/node/browser/xvfb.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::node::browser::testing {
namespace {

using pellix::testing::FakeOrigin;
using pellix::testing::FakeReply;

bool has(const std::vector<std::string>& args, std::string_view a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

TEST(BrowserArgsTest, FlagsByUserAndScreen) {
  struct Case {
    bool root, visible, display;
    bool headless, parked, no_sandbox;
  };
  const Case cases[] = {
      {false, false, false, true, false, false}, {false, false, true, false, true, false},
      {false, true, true, false, false, false},  {false, true, false, true, false, false},
      {true, false, false, true, false, true},   {true, false, true, false, true, true},
      {true, true, true, false, false, true},    {true, true, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "root " << c.root << " visible " << c.visible << " display " << c.display);
    LaunchSpec spec;
    spec.visible = c.visible;
    spec.extra_arg = "--lang=zh-CN";
    const auto args = browser_args(spec, "/tmp/pellix-abc", LaunchHost{c.root, c.display}, {kResolverRules});
    EXPECT_TRUE(has(args, "--remote-debugging-pipe"));
    EXPECT_TRUE(has(args, "--user-data-dir=/tmp/pellix-abc"));
    EXPECT_EQ(has(args, "--headless"), c.headless);
    EXPECT_EQ(has(args, "--window-position=-32000,-32000"), c.parked);
    EXPECT_EQ(has(args, "--no-sandbox"), c.no_sandbox);
    EXPECT_TRUE(has(args, kResolverRules));
    EXPECT_TRUE(has(args, "--lang=zh-CN"));
    for (const auto& a : args) EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;
    EXPECT_EQ(args.back(), "about:blank");
  }
}

class LauncherTest : public BrowserFixture {};

TEST_F(LauncherTest, APageLoadsRunsAFunctionWithArgumentsAndTheCloseLeavesNothing) {
  FakeOrigin site;
  site.on("/page", [](const net::ServerRequest&) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<title>t</title><script>alert('hold'); document.title = 'after alert';</script>";
    return r;
  });
  std::filesystem::path profile;
  int pid = 0;
  fs::perms mode{};
  auto r = run([&]() -> boost::asio::awaitable<Result<Json>> {
    LaunchSpec spec;
    PELLIX_CO_TRY(BrowserPtr b, co_await launch_chrome(spec));
    profile = b->profile();
    pid = b->pid();
    mode = fs::status(profile).permissions();
    auto page = co_await Page::attach(b->client(), 5s);
    if (!page.ok()) co_return std::move(page).take_error();
    Status loaded = co_await (*page)->load("http://exchange.test:" + std::to_string(site.port()) + "/page", 5s);
    if (!loaded.ok()) co_return std::move(loaded).take_error();
    Json args = Json::array({"a\"b');alert(1);//", 42});
    auto got = co_await (*page)->call_function("(s, n) => ({ s, n, title: document.title })", args, 5s);
    co_await b->close(browser_settings()->timings);
    co_return got;
  }());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["s"], "a\"b');alert(1);//");
  EXPECT_EQ((*r)["n"], 42);
  EXPECT_EQ((*r)["title"], "after alert");
  EXPECT_EQ(profile.parent_path(), root.path());
  EXPECT_TRUE(profile.filename().string().starts_with("pellix-"));
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_TRUE(none_naming(profile.string()));
  EXPECT_NE(::kill(pid, 0), 0);
}

// Socket inodes on which some process of this machine listens over TCP.
std::set<std::string> listening_inodes() {
  std::set<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream cols(line);
      std::vector<std::string> c{std::istream_iterator<std::string>(cols), {}};
      if (c.size() > 9 && c[3] == "0A") out.insert(c[9]);
    }
  }
  return out;
}

TEST_F(LauncherTest, NoDebuggingPortOnlyThePipe) {
  auto r = run([&]() -> boost::asio::awaitable<Result<Json>> {
    LaunchSpec spec;
    PELLIX_CO_TRY(BrowserPtr b, co_await launch_chrome(spec));
    const std::set<std::string> listening = listening_inodes();
    Json out = Json::object();
    out["cmdline"] = read_file("/proc/" + std::to_string(b->pid()) + "/cmdline").value_or("");
    Json listens = Json::array();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(b->pid()) + "/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (target.starts_with("socket:[") && listening.count(target.substr(8, target.size() - 9)))
        listens.push_back(target);
    }
    out["listens"] = listens;
    co_await b->close(browser_settings()->timings);
    co_return out;
  }());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["cmdline"].get<std::string>().find("remote-debugging-port"), std::string::npos);
  EXPECT_TRUE((*r)["listens"].empty()) << (*r)["listens"];
}

TEST_F(LauncherTest, ABrowserThatDiesAtStartLeavesNoProfile) {
  pellix::testing::TempDir bin;
  const fs::path fake = bin / "chromium";
  std::ofstream(fake) << "#!/bin/sh\nexit 3\n";
  fs::permissions(fake, fs::perms::owner_all);
  BrowserSettings s = test_settings(root.path());
  s.browser_path = fake;
  set_browser_settings(s);
  auto r = run(launch_chrome(LaunchSpec()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "浏览器起不来: 浏览器连接已断");
  EXPECT_TRUE(entries_of(root.path()).empty());
}

// Run alone (by the test below) as the node that gets killed.
TEST(LauncherChild, LaunchesAndWaits) {
  PELLIX_ONLY_AS_CHILD("PELLIX_LAUNCHER_CHILD_OUT");
  const char* out = std::getenv("PELLIX_LAUNCHER_CHILD_OUT");
  BrowserSettings s = test_settings(std::getenv("PELLIX_LAUNCHER_CHILD_ROOT"));
  s.display = std::getenv("PELLIX_LAUNCHER_CHILD_DISPLAY");
  set_browser_settings(s);
  LaunchSpec spec;
  spec.visible = !s.display->empty();
  auto b = run_on_browser_runtime(launch_chrome(spec), "crashed");
  ASSERT_TRUE(b.ok()) << b.error();
  std::ofstream(std::string(out) + ".tmp") << (*b)->profile().string();
  std::filesystem::rename(std::string(out) + ".tmp", out);
  for (;;) ::pause();
}

TEST_F(LauncherTest, KilledNodeLeavesNoBrowser) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  for (const std::string display : {std::string(), x.display()}) {
    SCOPED_TRACE(display.empty() ? "headless" : "visible on " + display);
    const std::string out = (root.path() / ("child-profile" + display)).string();
    const pid_t child = spawn_self("LauncherChild.LaunchesAndWaits",
                                   {"PELLIX_LAUNCHER_CHILD_OUT=" + out, "PELLIX_LAUNCHER_CHILD_ROOT=" + root.path().string(),
                                    "PELLIX_LAUNCHER_CHILD_DISPLAY=" + display});
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::string profile = *read_file(out);
    ASSERT_FALSE(processes_naming(profile).empty());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(none_naming(profile, 10s)) << profile;
  }
}

}  // namespace
}  // namespace pellix::node::browser::testing
