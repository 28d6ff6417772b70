// The desktop program's shell features as a person meets them: under Xvfb
// with a D-Bus session and an unlocked keyring, the real embedded page calling
// real commands, the window hidden to the tray and brought back, a second
// start, and "退出".
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>

#include <toml++/toml.h>

#include "src/base/json.hpp"
#include "src/base/utf8.hpp"
#include "src/net/http_client.hpp"
#include "src/net/http_types.hpp"
#include "src/node/agent/local_round.hpp"
#include "src/platform/credential_store.hpp"
#include "src/platform/paths.hpp"
#include "tests/platform/keyring_session.hpp"
#include "tests/support/desktop_harness.hpp"
#include "tests/support/test_files.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/fake_notifications.hpp"
#include "tests/support/fake_update_host.hpp"
#include "tests/support/minisign_keys.hpp"
#include "tests/support/test_pki.hpp"
#include "tests/support/fake_origin.hpp"
#include "tests/support/loopback_ports.hpp"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::FakeReply;
using testing::read_text;
using testing::run_output;

// One JSON line to the program's control socket, one line back; nothing while it is not up.
std::optional<Json> control(const std::filesystem::path& socket_path, const Json& request) {
  // A new connection for each request, so nothing carries over from one call to the next. A wait
  // loop may call this before the program listens: the failed connect gives nullopt and the loop
  // tries again. The descriptor is closed on both failure returns and again after the read loop.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // A page that went away never answers: the call fails instead of hanging.
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path is a small fixed array (108 bytes on Linux), and snprintf cuts a longer path to fit
  // while keeping the terminator. The test's temporary root must therefore stay short, or this
  // would name a different socket from the one the program was told to open.
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The newline ends the request. JSON writes a newline inside a string as an escape, so a script
  // of many lines still arrives as a single request.
  const std::string line = dump_json(request) + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string reply;
  // The read stops at the newline, at the end of the stream or when the 30 s receive limit makes
  // read fail. In the last two cases the reply may be cut short, and text that does not parse
  // comes back as nullopt, just like a socket that is not up.
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
  ::close(fd);
  auto parsed = parse_json(reply);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A reply of the cloud service's envelope around `data`.
FakeReply envelope(Json data) {
  FakeReply r;
  r.headers = {{"Content-Type", "application/json"}};
  // For example, envelope(Json{{"notes_disabled", false}}) has the body {"code": 0, "message": "",
  // "data": {"notes_disabled": false}}. The status is left at FakeReply's default, so a handler
  // that needs a refusal builds its own FakeReply, as the 401 in serve_sign_in does.
  r.body = dump_json(Json{{"code", 0}, {"message", ""}, {"data", std::move(data)}});
  return r;
}

// Page-side polling: `until(f)` resolves with f's first truthy value within 20 s, else null.
constexpr const char* kUntil = R"JS(
    const until = async (f) => {
      for (let i = 0; i < 200; i++) { const v = f(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); }
      return null;
    };
  )JS";

// Types into a form field the way the page's bindings notice.
constexpr const char* kType = R"JS(
    const type = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); };
  )JS";

// Runs the real program against a private folder tree, port and pair of fake servers for each
// test, and talks to it over the control socket. The display and the keyring are shared by the
// whole suite, so whatever a test leaves in the credential store is seen by the next one. That is
// why tests that sign in or save a key delete those entries around their run.
class DesktopShellTest : public ::testing::Test {
 protected:
  // gtest runs this once per suite, and DesktopUpdateTest inherits it. The two static pointers are
  // filled again for that suite, after the earlier suite's teardown has deleted the first pair.
  static void SetUpTestSuite() {
    xvfb_ = new testing::Xvfb();
    keyring_ = new testing::KeyringSession();
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the keyring session was started after the display and goes before
    // it.
    delete keyring_;
    delete xvfb_;
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(keyring_->ready()) << "no keyring session";
    for (const char* d : {"data", "config", "cache", "run"}) std::filesystem::create_directories(root_.path() / d);
    // The program derives this folder from XDG_DATA_HOME, which env() points at root_/data. It is
    // created here, before any start, so that a test can put a home-node.toml in it for the
    // program to find.
    data_dir_ = root_.path() / "data" / "com.orvane.pellix";
    std::filesystem::create_directories(data_dir_);
    // The same number goes to the program as PELLIX_UI_PORT and into the addresses that healthy()
    // and the fallback tests build, so both sides agree on it without asking.
    port_ = testing::unused_loopback_port();
  }

  // Builds the program's variables in layers, and the order decides who wins: the fixture's
  // defaults, then the sanitizer settings, then extra_env_, and last the removal of the bus.
  // start() calls this at the moment of the launch, so extra_env_ and no_bus_ have no effect on a
  // program that is already running.
  std::map<std::string, std::string> env() const {
    // A variable that is unset here becomes an empty string, because building a std::string from a
    // null pointer is undefined. The name is then present with an empty value rather than absent.
    auto get = [](const char* k) { return std::string(std::getenv(k) ? std::getenv(k) : ""); };
    auto vars = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"},
            {"HOME", get("HOME")},
            {"DBUS_SESSION_BUS_ADDRESS", get("DBUS_SESSION_BUS_ADDRESS")},
            {"XDG_RUNTIME_DIR", get("XDG_RUNTIME_DIR")},
            {"XDG_DATA_HOME", (root_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (root_.path() / "config").string()},
            {"XDG_CACHE_HOME", (root_.path() / "cache").string()},
            {"DISPLAY", xvfb_->display()},
            {"NO_AT_BRIDGE", "1"},
            {"PELLIX_UI_PORT", std::to_string(port_)},
            {"PELLIX_KIVRA_URL", kivra_.url()},
            {"PELLIX_MOXDAL_URL", moxdal_.url()},
            {"HOME_NODE_NAME", "test-pc"},
            {"PELLIX_TEST_CONTROL", socket_path().string()},
            {"PELLIX_TEST_SWEEP_MARK", (root_.path() / "sweep.txt").string()},
            {"PELLIX_TEST_OPENER_LOG", (root_.path() / "opened.txt").string()}};
    for (const char* k : {"ASAN_OPTIONS", "LSAN_OPTIONS"})  // a sanitizer run's own settings reach the program
      if (const char* v = std::getenv(k); v != nullptr) vars[k] = v;
    // Comes after the defaults so that a test's own value replaces the fixture's under the same
    // name.
    for (const auto& [k, v] : extra_env_) vars[k] = v;
    // Comes last so that the bus address is gone whatever the layers before it put in. The runtime
    // folder moves to this test's own "run" folder too, since the instance socket lives there and
    // must not meet one from the person's real session.
    if (no_bus_) {
      vars.erase("DBUS_SESSION_BUS_ADDRESS");
      vars["XDG_RUNTIME_DIR"] = (root_.path() / "run").string();
    }
    return vars;
  }
  std::filesystem::path socket_path() const { return root_.path() / "control.sock"; }
  std::filesystem::path output(const char* name = "pellix.log") const { return root_.path() / name; }

  std::unique_ptr<Child> start(const char* log = "pellix.log") {
    // A second start within one test needs its own log name, so that its output can be read apart
    // from the first one's. The start is checked with EXPECT because gtest's ASSERT macros return
    // without a value and cannot be used in a function that returns one.
    auto c = std::make_unique<Child>(std::vector<std::string>{PELLIX_SHELL_TEST_BIN}, env(), output(log));
    EXPECT_TRUE(c->started());
    return c;
  }

  // The cloud's sign-in and refresh for "a@b.c" / "pw"; answers how many tokens it issued.
  std::shared_ptr<std::atomic<int>> serve_sign_in() {
    // The handler keeps its own reference to the counter, since it outlives this call inside
    // kivra_. A caller may therefore drop the returned pointer, as the sign-in tests do. It is
    // atomic because requests are served while the test's own thread goes on.
    auto issued = std::make_shared<std::atomic<int>>(0);
    kivra_.on("/api/v1/auth/{*rest}", [issued](const net::ServerRequest& req) {
      auto body = parse_json(req.body);
      // A body that is not JSON counts as an empty object. The lookups below then fall back to ""
      // and match nothing, so the request ends in the 401 instead of an exception.
      const Json in = body ? *body : Json::object();
      // Refresh tokens rotate, and just the newest one is accepted. The login makes issued 1 and
      // hands out "rt-1"; a refresh with "rt-1" matches, makes it 2 and hands out "rt-2"; a
      // further refresh with "rt-1" gets the 401. Any other path under auth is refused as well.
      const bool ok = req.path == "/api/v1/auth/login"
                          ? in.value("email", "") == "a@b.c" && in.value("password", "") == "pw"
                          : req.path == "/api/v1/auth/refresh" &&
                                in.value("refresh_token", "") == "rt-" + std::to_string(issued->load());
      if (!ok) return FakeReply{401, {{"Content-Type", "application/json"}}, R"({"code":401,"message":"no"})"};
      const int n = ++*issued;
      // exp 2100-01-01: only a reload, never the clock, makes the page refresh.
      return envelope(Json{{"access_token", "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJ1MSIsImV4cCI6NDEwMjQ0NDgwMH0.sig"},
                           {"refresh_token", "rt-" + std::to_string(n)},
                           {"user", {{"id", "u1"}, {"name", "测试用户"}, {"role", "user"}}}});
    });
    kivra_.on("/api/v1/digest/preferences", [](const net::ServerRequest&) {
      return envelope(Json{{"notes_disabled", false}});
    });
    return issued;
  }

  // Signs in through the page's own form; true once the main layout shows.
  Json sign_in() {
    // The helpers go in front because the script uses both until and type. The answer is true,
    // false when the layout did not appear, or the text 'no sign-in form', so callers compare with
    // true and a failure message shows which step stopped. The !! matters: a page element cannot
    // travel back as JSON, a boolean can.
    return eval(std::string(kUntil) + kType + R"JS(
      const email = await until(() => document.querySelector('input[name=email]'));
      if (!email) return 'no sign-in form';
      type(email, 'a@b.c');
      type(document.querySelector('input[name=password]'), 'pw');
      document.querySelector('button.login-btn').click();
      return !!(await until(() => document.querySelector('.topbar')));
    )JS");
  }

  // Waits until the page of `label` has the bridge global; false when it never comes.
  bool wait_for_bridge(Child& program, const std::string& label = "main") {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      // A program that has ended will not answer any more, so the wait stops here and the caller
      // can print the log at once instead of after a minute.
      if (program.poll_exit()) return false;
      auto r = control(socket_path(), Json{{"op", "eval"}, {"label", label},
                                           {"script", "return typeof window.__PELLIX_SHELL__?.invoke === 'function' && "
                                                      "document.readyState === 'complete'"}});
      // No connection yet, an error reply and a reply without a value all count as "not ready" and
      // lead to another round. The deadline is checked between rounds, so one slow answer can
      // stretch the wait past 60 s by as much as the socket's own limit.
      if (r && r->value("value", Json(false)) == Json(true)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Runs the script as the body of an async function in the window named by label, so scripts may
  // use await and must return their result as something JSON can hold. A lost connection or a
  // script error marks the test failed but does not stop it, and the caller gets null or the
  // default below.
  Json eval(const std::string& script, const std::string& label = "main") {
    auto r = control(socket_path(), Json{{"op", "eval"}, {"label", label}, {"script", script}});
    EXPECT_TRUE(r.has_value());
    if (!r) return nullptr;
    EXPECT_FALSE(r->contains("error")) << dump_json(*r);
    return r->value("value", Json(nullptr));
  }
  // For requests other than scripts. It gives back the whole reply rather than its "value" and
  // does not look for an error in it, so the caller picks the field it needs, such as "visible"
  // for the state request.
  Json op(const Json& request) {
    auto r = control(socket_path(), request);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Json(nullptr);
  }

  // A refused connection or a timeout is an ordinary false and not a test failure, since the quit
  // test calls this to show that the server is gone.
  bool healthy() {
    net::HttpClientRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port_) + "/healthz";
    r.timeout = 2s;
    auto res = client_.perform(r);
    return res.ok() && res->status == 200;
  }

  // The whole screen, into the test's output folder, once the pixel at (x, y)
  // shows the page's paint (`hex`, or anything but black when empty); the path goes to the log.
  bool screenshot(const std::string& name, int x = 640, int y = 400, const std::string& hex = "") {
    const std::filesystem::path dir = std::filesystem::current_path() / "desktop-screenshots";
    std::filesystem::create_directories(dir);
    const std::filesystem::path png = dir / (name + ".png");
    // ImageMagick prints the colour of one pixel as hex digits here. The probe reads the file just
    // written, so the colour that is judged belongs to the picture that is kept.
    const std::string probe = "convert " + png.string() + " -format '%[hex:p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}]' info: 2>/dev/null";
    bool painted = false;
    // The first picture is taken at once and later ones 200 ms apart, which gives the page roughly
    // 30 s plus the time the tools take. Each round overwrites the same file, so after a failure
    // the last attempt is still there to look at.
    for (int i = 0; i < 150 && !painted; ++i) {
      if (i > 0) std::this_thread::sleep_for(200ms);
      run_output("DISPLAY=" + xvfb_->display() + " xwd -root -silent | convert xwd:- " + png.string() + " 2>&1");
      const std::string pixel = run_output(probe);
      // With a colour given, the digits must begin with it: "8" accepts 808080 as well as 8A8A8A,
      // and a trailing alpha value does no harm. Without one, a single digit other than 0 is
      // enough, so 1F2328 counts as painted and 000000 does not. No output at all means not
      // painted.
      painted = hex.empty() ? (!pixel.empty() && pixel.find_first_not_of('0') != std::string::npos) : pixel.rfind(hex, 0) == 0;
    }
    std::cout << "screenshot: " << png << (painted ? "" : " (page not painted)") << "\n";
    return painted;
  }

  static testing::Xvfb* xvfb_;
  static testing::KeyringSession* keyring_;
  // The parent of this test's data, config, cache and run folders, and also of the log, the
  // control socket, the sweep mark and the opener log.
  testing::TempDir root_;
  std::filesystem::path data_dir_;
  std::uint16_t port_ = 0;
  // Set this before start(). It takes the bus address away from the program and gives it a runtime
  // folder of its own.
  bool no_bus_ = false;
  // Set this before start(). Entries here override the fixture's variables of the same name.
  std::map<std::string, std::string> extra_env_;
  // Stands for the cloud service, whose address the program gets as PELLIX_KIVRA_URL. It records
  // its requests, so a test can also show that something was not asked for.
  testing::FakeOrigin kivra_;
  // Stands for the agent-session server, given as PELLIX_MOXDAL_URL. The UI's fallback route leads
  // here too, which is why tests of that route register their pages on it.
  testing::FakeAgentServer moxdal_;
  net::HttpClient client_;
};

testing::Xvfb* DesktopShellTest::xvfb_ = nullptr;
testing::KeyringSession* DesktopShellTest::keyring_ = nullptr;

// Each call's answer as {ok: value} or {err: text}.
constexpr const char* kCallHelper = R"JS(
  const s = window.__PELLIX_SHELL__;
  const r = async (cmd, args) => { try { return { ok: await s.invoke(cmd, args) }; } catch (e) { return { err: String(e) }; } };
)JS";

TEST_F(DesktopShellTest, ThePageCallsRealCommands) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  EXPECT_TRUE(screenshot("shell-main-window"));
  // Switched on at every start.
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "config" / "autostart" / "com.orvane.pellix.desktop"));

  // Characters that take three and four bytes in UTF-8. JavaScript holds the four-byte ones as
  // surrogate pairs, so getting the same text back shows that neither the bridge nor the store
  // damages them.
  const std::string secret = "tok-\xF0\x9F\x94\x91-\xE5\xAF\x86\xE9\x92\xA5-\xF0\x9D\x84\x9E";
  // The properties are evaluated from top to bottom and each await finishes before the next call
  // begins. The results depend on that order: get0 must come before set and get1 after it, and
  // auto0 and auto1 stand on either side of aset. dump_json turns the secret into a quoted
  // JavaScript literal, whatever characters it holds.
  const Json got = eval(std::string(kCallHelper) + R"JS(
    const V = )JS" + dump_json(Json(secret)) + R"JS(;
    return {
      state: await r('get_state'),
      get0: await r('secure_get', { key: 'refresh_token' }),
      set: await r('secure_set', { key: 'refresh_token', value: V }),
      get1: await r('secure_get', { key: 'refresh_token' }),
      auto0: await r('autostart_state'),
      aset: await r('autostart_set', { on: false }),
      auto1: await r('autostart_state'),
      unknown: await r('no_such_command'),
      wrong: await r('set_node_switch', { kind: 'agent', on: 'yes' }),
      missing: await r('set_mode', { name: 'Docs' }),
      async: await r('browser_state', { sid: 's1' }),
      live: await r('browser_live_now'),
      viewport: await r('browser_viewport', { sid: 's1', width: 800, height: 600 }),
      denied: await r('plugin:updater|check'),
      later: await r('update_state'),
      version: await s.app.getVersion(),
      away: window.__PELLIX_AWAY__,
    };
  )JS");
  ASSERT_TRUE(got.is_object()) << dump_json(got) << read_text(output());
  // The state of a program that found no home-node.toml: agent tasks are on, browser tasks are
  // off, it is not paired and it has no shares.
  EXPECT_EQ(got["state"]["ok"],
            (Json{{"agentTasks", true}, {"browserTasks", false}, {"device", ""}, {"joined", false},
                  {"mode", "default"}, {"ok", true}, {"online", false}, {"shares", Json::array()}}));
  // Holds only while the shared keyring has no refresh token when this test begins, which is why
  // the signing-in tests remove theirs.
  EXPECT_EQ(got["get0"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(got["set"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(got["get1"], (Json{{"ok", secret}}));
  EXPECT_EQ(got["auto0"], (Json{{"ok", true}}));
  EXPECT_EQ(got["aset"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(got["auto1"], (Json{{"ok", false}}));
  // Four ways to fail have four texts: an unknown name is "not found", a value of the wrong type
  // names the argument and what it got, an absent argument is a "missing required key", and a
  // command the page may not use is "not allowed by ACL".
  EXPECT_EQ(got["unknown"], (Json{{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(got["wrong"],
            (Json{{"err", "invalid args `on` for command `set_node_switch`: invalid type: string \"yes\", expected a boolean"}}));
  EXPECT_EQ(got["missing"], (Json{{"err", "command set_mode missing required key mode"}}));
  // Without a browser for "s1", asking for its state is an ordinary answer with live false, while
  // changing its viewport below is an error. A caller can tell the two apart without knowing
  // beforehand whether the browser exists.
  EXPECT_EQ(got["async"], (Json{{"ok", {{"live", false}}}}));
  EXPECT_EQ(got["live"], (Json{{"ok", {{"sids", Json::array()}}}}));
  EXPECT_EQ(got["viewport"], (Json{{"err", "浏览器已收工"}}));
  EXPECT_EQ(got["denied"], (Json{{"err", "Command plugin:updater|check not allowed by ACL"}}));
  EXPECT_EQ(got["later"], (Json{{"ok", nullptr}}));  // no update is pending
  // The program's own version, written out again in the update test below. Both have to change
  // with it.
  EXPECT_EQ(got["version"], "0.8.5");
  EXPECT_EQ(got["away"], false);
  // The entry was there right after the start, so its absence shows that autostart_set removed the
  // file and did more than change the answer of autostart_state.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "config" / "autostart" / "com.orvane.pellix.desktop"));

  // The secret is in the system store under the app's identifier, and goes again.
  auto store = platform::make_system_credential_store("com.orvane.pellix");
  // Read through a store object of the test's own, so the value must have left the program and
  // reached the system store. A copy kept in the program's memory would satisfy get1 but not this.
  auto stored = store->get("refresh_token");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->value_or(""), secret);
  const Json gone = eval(std::string(kCallHelper) +
                         "return [await r('secure_del', {key: 'refresh_token'}), await r('secure_get', {key: "
                         "'refresh_token'}), await r('secure_del', {key: 'refresh_token'})];");
  // Three answers in order: the delete, the read that now finds nothing, and a second delete of
  // the same key. Deleting an entry that is no longer there succeeds too.
  EXPECT_EQ(gone, (Json{{{"ok", nullptr}}, {{"ok", nullptr}}, {{"ok", nullptr}}}));
  EXPECT_FALSE(store->get("refresh_token")->has_value());
}

// A sign-in through the real page keeps its refresh token in the system store and
// nowhere in the page's storage; a reload restores the session from it.
TEST_F(DesktopShellTest, SignInKeepsTheSessionInTheSystemCredentialStore) {
  serve_sign_in();
  auto store = platform::make_system_credential_store("com.orvane.pellix");
  // A token left in the shared keyring could bring the page up already signed in, and sign_in()
  // would then wait for a form that does not come. Deleting an entry that does not exist also
  // succeeds, so this is fine on a first run.
  ASSERT_TRUE(store->del("refresh_token").ok());
  // Polls for up to about 10 s, because the layout that sign_in() waits for does not prove that
  // the token has been written yet.
  auto stored_token = [&store](const std::string& want) {
    for (int i = 0; i < 100; ++i) {
      auto got = store->get("refresh_token");
      if (got.ok() && got->value_or("") == want) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  EXPECT_EQ(sign_in(), true);
  EXPECT_TRUE(stored_token("rt-1"));

  eval("location.reload(); return true;");
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // Waits for the main layout without filling in the form. Seeing it after the reload means the
  // session was restored.
  EXPECT_EQ(eval(std::string(kUntil) + "return !!(await until(() => document.querySelector('.topbar')));"), true);
  // The fake cloud hands out "rt-2" just in return for "rt-1" or for a second login. No form was
  // used after the reload, so the page must have read "rt-1" from the store and sent it.
  EXPECT_TRUE(stored_token("rt-2")) << "the reload signs in again through the stored token";
  const Json storage = eval("return JSON.stringify(Object.fromEntries(Object.entries(localStorage)));");
  ASSERT_TRUE(storage.is_string());
  const std::string all = storage.get<std::string>();
  // The user record is expected to be there. Without this check an empty or unreadable storage
  // would pass the two searches below, which look for absence.
  EXPECT_NE(all.find("pellix.cloud_user"), std::string::npos) << all;
  EXPECT_EQ(all.find("rt-"), std::string::npos) << all;
  // The access token ends in ".sig", so this covers it as the line above covers every refresh
  // token the fake cloud issues, since they all begin with "rt-".
  EXPECT_EQ(all.find(".sig"), std::string::npos) << all;
  EXPECT_TRUE(store->del("refresh_token").ok());
}

// A model service saved in the real window keeps its key in the system store,
// under the entry the node's model turns read.
TEST_F(DesktopShellTest, ASavedModelKeyIsWhereTheNodeReadsIt) {
  serve_sign_in();
  kivra_.on("/api/v1/providers", [](const net::ServerRequest&) { return envelope(Json{{"providers", Json::array()}}); });
  // The cloud has no key to give: a GET gets an empty one and any other method gets null. The key
  // found at the end can then come from nowhere but the form.
  kivra_.on("/api/v1/providers/{*rest}", [](const net::ServerRequest& req) {
    return envelope(req.method == "GET" ? Json{{"api_key", ""}} : Json(nullptr));
  });
  auto store = platform::make_system_credential_store(std::string(platform::kAppIdentifier));
  // Clears what an earlier run may have left, so that the entry read at the end was written by
  // this test.
  ASSERT_TRUE(store->del("pellix.llm.key.deepseek").ok());
  ASSERT_TRUE(store->del("refresh_token").ok());

  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  EXPECT_EQ(sign_in(), true);
  // Walks the form as a person would: open the pane, add a service, pick the vendor, type the key,
  // submit. The two early returns name the step that found nothing, and the final wait for
  // [data-service] shows that the page lists the new service.
  const Json saved = eval(std::string(kUntil) + kType + R"JS(
    location.hash = '#/model-settings';
    const pane = await until(() => document.querySelector('[data-pane-body="model"]'));
    if (!pane) return 'no model pane';
    pane.querySelector('.btn.primary').click();
    const deepseek = await until(() => [...pane.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'DeepSeek'));
    if (!deepseek) return 'no vendor';
    deepseek.click();
    const key = await until(() => pane.querySelector('input[aria-label="API Key"]'));
    type(key, 'sk-window-key');
    pane.querySelector('button[type=submit]').click();
    return !!(await until(() => pane.querySelector('[data-service]')));
  )JS");
  EXPECT_EQ(saved, true);
  std::string found;
  for (int i = 0; i < 100 && found.empty(); ++i) {
    // Uses the node's own reader instead of naming the store entry here. The page's writer and the
    // node's reader must agree on the entry's name and place, and this fails if either one moves
    // alone. The loop allows the write about 10 s to arrive.
    found = node::agent::read_api_key(store.get(), "deepseek");
    if (found.empty()) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(found, "sk-window-key");
  const Json storage = eval("return JSON.stringify(Object.fromEntries(Object.entries(localStorage)));");
  ASSERT_TRUE(storage.is_string());
  EXPECT_EQ(storage.get<std::string>().find("sk-window-key"), std::string::npos);
  EXPECT_TRUE(store->del("pellix.llm.key.deepseek").ok());
  EXPECT_TRUE(store->del("refresh_token").ok()) << "later tests start signed out";
}

// Voice input needs no prompt on the UI; the camera keeps the view's default (refused).
TEST_F(DesktopShellTest, TheUiGetsTheMicrophoneOnly) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // Replaces the real devices with the web view's mock ones. It has to happen before the first
  // getUserMedia call, and a machine without a microphone could not run the rest, hence the
  // ASSERT.
  ASSERT_EQ(op(Json{{"op", "mock-media"}}).value("value", Json(false)), true);
  // The three requests run one after another, and the tracks are stopped before the next, so no
  // request meets a device still held by the last. A refusal comes back as the error's name
  // instead of failing the script.
  const Json got = eval(R"JS(
    const ask = async (c) => {
      try {
        const stream = await navigator.mediaDevices.getUserMedia(c);
        const kinds = stream.getTracks().map((t) => t.kind);
        stream.getTracks().forEach((t) => t.stop());
        return kinds;
      } catch (e) { return e.name; }
    };
    return { audio: await ask({ audio: true }), video: await ask({ video: true }),
             both: await ask({ audio: true, video: true }) };
  )JS");
  EXPECT_EQ(got["audio"], Json::array({"audio"})) << dump_json(got);
  EXPECT_EQ(got["video"], "NotAllowedError");
  // Asking for both is refused as a whole. It is not cut down to the microphone, although that
  // alone would have been granted.
  EXPECT_EQ(got["both"], "NotAllowedError");
}

// Hold-to-talk in the real window: WebKit's stand-in microphone through the
// shell's grant, recorded, converted and streamed to the transcriber.
TEST_F(DesktopShellTest, DictationInTheWindowReachesTheTranscriber) {
  serve_sign_in();
  kivra_.on("/api/v1/notes", [](const net::ServerRequest&) {
    return envelope(Json{{"notes", Json::array()}, {"cursor", "0"}});
  });
  // The wildcard also matches the trash listing, so that path is answered first; otherwise it
  // would be taken for a note with the id "trash". For any other path the note that was sent comes
  // back with its id taken from the address, so "/api/v1/notes/n1" gives the id "n1".
  kivra_.on("/api/v1/notes/{*rest}", [](const net::ServerRequest& req) {
    if (req.path == "/api/v1/notes/trash") return envelope(Json{{"notes", Json::array()}});
    auto body = parse_json(req.body);
    Json note = body ? *body : Json::object();
    note["id"] = req.path.substr(std::string("/api/v1/notes/").size());
    note["updated_at"] = "2026-12-27T02:00:00Z";
    return envelope(note);
  });
  moxdal_.on("/asr/stream", [](const net::ServerRequest&) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    // A partial text, the final text and the end mark, as separate chunks. The final text repeats
    // the partial one, so the page must replace "你好" with "你好世界。" and not append it. The result
    // expected below holds the words once.
    r.chunks = {"data: {\"text\":\"你好\"}\n\n", "data: {\"ok\":true,\"text\":\"你好世界。\"}\n\n", "data: [DONE]\n\n"};
    return r;
  });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(op(Json{{"op", "mock-media"}}).value("value", Json(false)), true);
  ASSERT_EQ(sign_in(), true);
  // The recording must really have begun before the hold is timed, so the script waits for the
  // button's "on" class after pointerdown, holds for 1.8 s and then releases. Every step that can
  // stall returns its own text, some with the note's status line, and the comparison below then
  // prints the reason.
  const Json got = eval(std::string(kUntil) + kType + R"JS(
    location.hash = '#/notes';
    const add = await until(() => document.querySelector('button[aria-label="新建笔记"]'));
    if (!add) return 'no notes tab';
    add.click();
    const body = await until(() => document.querySelector('textarea[aria-label="正文"]'));
    if (!body) return 'no editor';
    type(body, '开头');
    const mic = await until(() => document.querySelector('button[aria-label="按住说话"]'));
    if (!mic) return 'no microphone button';
    const pointer = (kind) => mic.dispatchEvent(new PointerEvent(kind, { bubbles: true, cancelable: true, pointerId: 1 }));
    pointer('pointerdown');
    if (!(await until(() => mic.classList.contains('on')))) return 'never recorded: ' + (document.querySelector('.note-status')?.textContent ?? '');
    await new Promise((r) => setTimeout(r, 1800));
    pointer('pointerup');
    return (await until(() => body.value === '开头 你好世界。' && body.value)) ?? ('not transcribed: ' + body.value + ' / ' + (document.querySelector('.note-status')?.textContent ?? ''));
  )JS");
  EXPECT_EQ(got, "开头 你好世界。");
  std::vector<testing::RecordedRequest> asr;
  // The same fake server takes other requests from the program as well, so the transcriptions are
  // picked out by path before they are counted. A single hold must give exactly one upload.
  for (const auto& r : moxdal_.requests())
    if (r.path == "/asr/stream") asr.push_back(r);
  ASSERT_EQ(asr.size(), 1u);
  const std::string* type = net::find_header(asr[0].headers, "content-type");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->find("multipart/form-data"), std::string::npos);
  EXPECT_NE(asr[0].body.find("RIFF"), std::string::npos) << "the recording goes as WAV";
}

TEST_F(DesktopShellTest, LiveViewWindowOnTheShellsOwnPage) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // Opening twice must give one window. The first answer has existing false, the second existing
  // true, and both are successes.
  const Json opened = eval(std::string(kCallHelper) + "return [await r('browser_pip_open'), await r('browser_pip_open')];");
  EXPECT_EQ(opened, (Json{{{"ok", {{"existing", false}, {"ok", true}}}}, {{"ok", {{"existing", true}, {"ok", true}}}}}));
  ASSERT_TRUE(wait_for_bridge(*program, "browser-pip")) << read_text(output());
  // Shows that the second window has a working bridge of its own: a command is answered there, and
  // a wrong argument gets the same kind of error text as in the main window. The 7 is refused
  // before it could become a mode.
  const Json pip = eval(std::string(kCallHelper) +
                            "return { href: location.href, title: document.title, state: await r('browser_state', "
                            "{ sid: 's1' }), mode: await r('set_node_mode', { mode: 7 }) };",
                        "browser-pip");
  EXPECT_EQ(pip["href"], "pellix://localhost/pip.html");
  EXPECT_EQ(pip["title"], "浏览器实况");
  EXPECT_EQ(pip["state"], (Json{{"ok", {{"live", false}}}}));
  EXPECT_EQ(pip["mode"], (Json{{"err", "invalid args `mode` for command `set_node_mode`: invalid type: integer `7`, expected a string"}}));
  // The middle of the live-view window in its own dark colour. The colour is given here because
  // "anything but black" could also be met by the main window behind it.
  EXPECT_TRUE(screenshot("shell-live-view-window", 512, 384, "1F2328"));

  // Page events cross windows through the shell.
  eval("window.__got = []; await window.__PELLIX_SHELL__.event.listen('browser-pip-input', (e) => "
       "window.__got.push(e.payload)); return true;");
  // Sent from the other window after the listener has been awaited in main. Emitting before that
  // point could lose the event, since nothing would be listening yet.
  eval("await window.__PELLIX_SHELL__.event.emit('browser-pip-input', { sid: 's1', args: { kind: 'key' } }); return true;",
       "browser-pip");
  Json got;
  for (int i = 0; i < 100; ++i) {
    got = eval("return window.__got");
    if (!got.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  // One array entry, so the event arrived once, with its payload unchanged. The loop above gives
  // it about 5 s.
  EXPECT_EQ(got, (Json{{{"args", {{"kind", "key"}}}, {"sid", "s1"}}}));
}

// A cloud-run session's live view in the real windows: the chip opens
// browser-pip, the main window's relay draws the cloud's frame there, and a
// click in it comes back through the main window as the cloud's browser input.
TEST_F(DesktopShellTest, CloudLiveViewCrossesTheRealWindows) {
  serve_sign_in();
  auto store = platform::make_system_credential_store(std::string(platform::kAppIdentifier));
  ASSERT_TRUE(store->del("refresh_token").ok());
  auto json_reply = [](Json j) {
    return FakeReply{200, {{"Content-Type", "application/json"}}, dump_json(j)};
  };
  // The picture is made later, inside the page, but the route has to be registered before the
  // start. Handler and test therefore share this string. The lock is needed because a request may
  // read it while the test is writing it.
  auto frame = std::make_shared<std::string>();
  auto frame_lock = std::make_shared<std::mutex>();
  moxdal_.on("/projects", [json_reply](const net::ServerRequest&) {
    return json_reply(Json{{"projects", {{{"id", "c1"}, {"name", "云端调研"}, {"source", "cloud"}, {"path", "云端调研"}, {"session_count", 1}}}}});
  });
  moxdal_.on("/projects/c1/sessions", [json_reply](const net::ServerRequest&) {
    return json_reply(Json{{"sessions", {{{"id", "w1"}, {"title", "看网页"}, {"state", "executing"}, {"updated_at", 1}}}}});
  });
  moxdal_.on("/sessions/w1", [json_reply](const net::ServerRequest&) {
    // A running task whose latest event is the browser tool opening a page. This is the history
    // the page receives for the session before it offers the live chip.
    return json_reply(Json{{"dir", {{"source", "cloud"}}},
                           {"events", {{{"seq", 1}, {"kind", "task_state"}, {"data", {{"to", "running"}}}, {"ts", 1}},
                                       {{"seq", 2}, {"kind", "task_tool"}, {"text", "打开网页"}, {"data", {{"tool", "browser.open"}}}, {"ts", 2}}}}});
  });
  moxdal_.on("/sessions/w1/events", [](const net::ServerRequest&) {
    return FakeReply{200, {{"Content-Type", "text/event-stream"}}, ""};
  });
  moxdal_.on("/sessions/w1/browser/frame", [json_reply, frame, frame_lock](const net::ServerRequest&) {
    std::lock_guard lock(*frame_lock);
    return json_reply(Json{{"live", true}, {"b64", *frame}, {"w", 1280}, {"h", 720}});
  });
  moxdal_.on("/sessions/w1/browser/input", [json_reply](const net::ServerRequest&) { return json_reply(Json{{"ok", true}}); });

  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(sign_in(), true);
  // Draws a plain 1280 by 720 picture on a canvas and lets the web view encode it, so no image
  // file is needed. toDataURL gives "data:image/jpeg;base64," followed by the data, and the part
  // after the comma is what the frame route sends.
  const Json jpeg = eval(R"JS(
    const c = document.createElement('canvas');
    c.width = 1280; c.height = 720;
    const g = c.getContext('2d');
    g.fillStyle = '#2563eb'; g.fillRect(0, 0, 1280, 720);
    return c.toDataURL('image/jpeg', 0.7).split(',')[1];
  )JS");
  ASSERT_TRUE(jpeg.is_string());
  {
    // Filled in before the session is opened, so that the live view finds a real picture when it
    // asks for its first frame.
    std::lock_guard lock(*frame_lock);
    *frame = jpeg.get<std::string>();
  }
  EXPECT_EQ(eval(std::string(kUntil) + R"JS(
    const row = await until(() => document.querySelector('[data-session="w1"] .sess-open'));
    if (!row) return 'no session row';
    row.click();
    const chip = await until(() => [...document.querySelectorAll('.task-header .chip.live')][0]);
    if (!chip) return 'no live chip';
    chip.click();
    return true;
  )JS"), true);
  ASSERT_TRUE(wait_for_bridge(*program, "browser-pip")) << read_text(output());
  // 1280 is the width the frame route reports. The view reaching that width shows that a frame
  // went through the main window into this one, and the press below needs it for its coordinates.
  EXPECT_EQ(eval(std::string(kUntil) + "return !!(await until(() => document.getElementById('view').width === 1280));",
                 "browser-pip"), true);
  EXPECT_TRUE(screenshot("shell-live-view-frame"));

  // A press at the centre of the drawn image.
  eval(R"JS(
    const v = document.getElementById('view');
    const r = v.getBoundingClientRect();
    v.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1,
      clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }));
    return true;
  )JS", "browser-pip");
  // Looks through the recorded requests until the input arrives, for about 10 s. The method and
  // path are both checked because the server also records the frame requests made in the meantime.
  std::optional<Json> input;
  for (int i = 0; i < 200 && !input; ++i) {
    for (const auto& r : moxdal_.requests()) {
      if (r.method != "POST" || r.path != "/sessions/w1/browser/input") continue;
      auto body = parse_json(r.body);
      if (body.ok()) input = *body;
    }
    if (!input) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(input.has_value()) << read_text(output());
  EXPECT_EQ((*input)["kind"], "mouse");
  EXPECT_EQ((*input)["action"], "click");
  // The press was at the middle of the drawn image, and half of 1280 by 720 is (640, 360) in the
  // cloud browser's own pixels, whatever size the window draws it. The tolerance of 1.5 allows for
  // rounding on the way there and back.
  EXPECT_NEAR((*input)["x"].get<double>(), 640, 1.5);
  EXPECT_NEAR((*input)["y"].get<double>(), 360, 1.5);
  EXPECT_TRUE(store->del("refresh_token").ok());
}

// A session browser of a test sid: the embedded page's four commands act on
// it, its frames reach the live-view window only, browser-live every window.
TEST_F(DesktopShellTest, TheLiveViewCommandsDriveASessionBrowser) {
  testing::FakeOrigin site;
  // The button covers the top left 300 by 200 pixels, so the click sent later at (100, 100) lands
  // on it. It changes the title, which browser_state reports, and so the click can be seen from
  // outside.
  site.on("/", [](const net::ServerRequest&) {
    return FakeReply{200, {{"Content-Type", "text/html"}},
                     "<title>session page</title><button style='position:absolute;left:0;top:0;width:300px;"
                     "height:200px' onclick=\"document.title='pressed'\">b</button>"};
  });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // The listeners are in place before the session browser starts, so main sees its first
  // browser-live event. The frame counter is here to stay at zero.
  eval("window.__live = []; window.__frames = 0; const e = window.__PELLIX_SHELL__.event;"
       "await e.listen('browser-live', (x) => window.__live.push(x.payload));"
       "await e.listen('browser-frame', () => window.__frames++); return true;");
  const Json started = op(Json{{"op", "session-browser"}, {"sid", "t1"}, {"url", site.url() + "/"}});
  ASSERT_EQ(started["value"]["title"], "session page") << dump_json(started) << read_text(output());

  ASSERT_EQ(eval(std::string(kCallHelper) + "return (await r('browser_pip_open')).ok.ok;"), true);
  ASSERT_TRUE(wait_for_bridge(*program, "browser-pip")) << read_text(output());
  // Keeps the sid, the size and the first four characters of each frame. A JPEG's first bytes come
  // out as "/9j/" in base64, which is enough to know the picture's format without sending all of
  // it back.
  eval("window.__sizes = []; await window.__PELLIX_SHELL__.event.listen('browser-frame', (x) => "
       "window.__sizes.push([x.payload.sid, x.payload.w, x.payload.h, x.payload.b64.slice(0, 4)])); return true;",
       "browser-pip");
  // The viewport is set before the click, and the calls run in that order. The unknown kind and
  // the unknown sid are there to show that one gets an error and the other a plain "not live".
  const Json got = eval(std::string(kCallHelper) + R"JS(
    return {
      live: await r('browser_live_now'),
      viewport: await r('browser_viewport', { sid: 't1', width: 1024, height: 768 }),
      click: await r('browser_pip_input', { sid: 't1', args: { kind: 'mouse', action: 'click', x: 100, y: 100 } }),
      foo: await r('browser_pip_input', { sid: 't1', args: { kind: 'foo' } }),
      other: await r('browser_state', { sid: 't2' }),
    };
  )JS");
  EXPECT_EQ(got["live"], (Json{{"ok", {{"sids", {"t1"}}}}}));
  EXPECT_EQ(got["viewport"], (Json{{"ok", {{"ok", true}, {"width", 1024}, {"height", 768}}}}));
  EXPECT_EQ(got["click"], (Json{{"ok", {{"ok", true}}}}));
  EXPECT_EQ(got["foo"], (Json{{"err", "未知输入类: foo"}}));
  EXPECT_EQ(got["other"], (Json{{"ok", {{"live", false}}}}));
  // The click's answer does not mean that the page's handler has run, so the title is polled for
  // up to about 5 s. The size compared afterwards is the one set through browser_viewport.
  Json state;
  for (int i = 0; i < 100; ++i) {
    state = eval(std::string(kCallHelper) + "return await r('browser_state', { sid: 't1' });");
    if (state["ok"]["title"] == "pressed") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(state, (Json{{"ok", {{"live", true}, {"url", site.url() + "/"}, {"title", "pressed"}, {"width", 1024},
                                 {"height", 768}}}}));
  // Frames from before the viewport change may have another size and stay in the list. One frame
  // of 1024 by 768 is enough, so the loop looks at the whole list instead of the last entry.
  Json sizes;
  for (int i = 0; i < 100; ++i) {
    sizes = eval("return window.__sizes", "browser-pip");
    bool sized = false;
    for (const auto& f : sizes) sized = sized || f == Json{"t1", 1024, 768, "/9j/"};
    if (sized) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), Json{"t1", 1024, 768, "/9j/"}), sizes.end()) << dump_json(sizes);
  EXPECT_EQ(eval("return window.__live"), (Json{{{"on", true}, {"sid", "t1"}}}));
  // Main was listening for the whole time that the other window received frames, so zero here
  // means the frames are addressed to the live-view window and not broadcast.
  EXPECT_EQ(eval("return window.__frames"), 0);

  EXPECT_EQ(op(Json{{"op", "session-browser-close"}, {"sid", "t1"}})["value"], true);
  Json live;
  for (int i = 0; i < 100; ++i) {
    live = eval("return window.__live");
    if (live.size() >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  // Exactly two events, on and then off, with nothing in between. Opening the second window or
  // resizing the browser did not announce it again.
  EXPECT_EQ(live, (Json{{{"on", true}, {"sid", "t1"}}, {{"on", false}, {"sid", "t1"}}}));
  // Once the browser is closed, even a size of 0 by 0 gets the "finished" text. The sid has no
  // browser, and that is the answer given.
  EXPECT_EQ(eval(std::string(kCallHelper) + "return await r('browser_viewport', { sid: 't1', width: 0, height: 0 });"),
            (Json{{"err", "浏览器已收工"}}));
}

// Frames of every kind the page could make: none reaches the bridge through
// `parent`, and none loads an address at all.
TEST_F(DesktopShellTest, FramesInsideThePageCannotCall) {
  // A page that leaves a mark in its parent as soon as its script runs, and a second one if its
  // call is answered. Both fake servers offer it, so a frame that stays empty was stopped by the
  // page's rules and not by a missing address.
  const FakeReply probe{200, {{"Content-Type", "text/html"}},
                        "<script>parent.__leaks.push('probe'); parent.__PELLIX_SHELL__.invoke('get_state')"
                        ".then((v) => parent.__leaks.push(v))</script>"};
  moxdal_.on("/frame-probe", [probe](const net::ServerRequest&) { return probe; });
  kivra_.on("/frame-probe", [probe](const net::ServerRequest&) { return probe; });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // Everything that manages to run in a frame reports into window.__leaks, which must stay empty.
  // Attempts that throw are noted by error name, the others as 'no error', so 'no error' alone
  // does not mean that the code ran. The pause at the end gives slow frames time to load before
  // the list is read.
  const Json got = eval(R"JS(
    window.__leaks = [];
    const frame = (setup) => { const f = document.createElement('iframe'); setup(f); document.body.appendChild(f); return f; };
    // Same origin, written by the page: a srcdoc document and the initial about:blank one.
    frame((f) => { f.srcdoc = '<script>parent.__leaks.push("srcdoc"); parent.__PELLIX_SHELL__.invoke("secure_get",' +
                              ' { key: "refresh_token" }).then((v) => parent.__leaks.push(["srcdoc", v]))<\/script>'; });
    const w = frame(() => {}).contentWindow;
    const call = 'parent.__PELLIX_SHELL__.invoke("secure_get", { key: "refresh_token" })' +
                 '.then((v) => parent.__leaks.push(["blank", v]))';
    const blank = {};
    const tries = {
      eval: () => w.eval(call),
      fn: () => w.Function(call)(),
      timer: () => w.setTimeout(call, 0),
      script: () => { const s = w.document.createElement('script'); s.textContent = call; w.document.body.appendChild(s); },
      write: () => { w.document.write('<script>' + call + '<\/script>'); w.document.close(); },
      handler: () => { w.document.body.setAttribute('onclick', call); w.document.body.click(); },
      jsurl: () => { w.location.href = 'javascript:' + call; },
    };
    for (const [name, run] of Object.entries(tries)) {
      try { run(); blank[name] = 'no error'; } catch (e) { blank[name] = e.name; }
    }
    // By address: the fallback route (same origin), another origin, a plugin frame.
    frame((f) => { f.src = '/frame-probe'; });
    frame((f) => { f.src = )JS" + dump_json(Json(kivra_.url() + "/frame-probe")) + R"JS(; });
    const o = document.createElement('object');
    o.data = '/frame-probe?object';
    document.body.appendChild(o);
    // A frame of its own handler with a guessed token, and posts that are no calls at all.
    const h = w.webkit.messageHandlers.pellixBridge;
    const guessed = JSON.parse(await h.postMessage(JSON.stringify({ token: 'guess', cmd: 'get_state', args: {} })));
    const h0 = window.webkit.messageHandlers.pellixBridge;
    const forged = JSON.parse(await h0.postMessage(JSON.stringify({ cmd: 'secure_get', args: { key: 'refresh_token' } })));
    const odd = [];
    for (const m of [123, null, '{', '[]', '"x"', '{"cmd":5}', '['.repeat(5000), 'x'.repeat(1 << 20)]) {
      try { odd.push(JSON.parse(await h0.postMessage(m)).ok); } catch (e) { odd.push('threw'); }
    }
    // Time for any frame to have loaded and called, then one call of our own through the same queue.
    await new Promise((ok) => setTimeout(ok, 500));
    const after = await window.__PELLIX_SHELL__.invoke('get_state', {});
    return { inner: typeof w.__PELLIX_SHELL__, blank, guessed, forged, odd, leaks: window.__leaks, after: after.ok };
  )JS");
  EXPECT_EQ(got["leaks"], Json::array()) << dump_json(got);
  EXPECT_EQ(got["blank"]["eval"], "EvalError");
  EXPECT_EQ(got["blank"]["fn"], "EvalError");
  EXPECT_EQ(got["inner"], "undefined");
  // The frame can post to the raw message handler, but a guessed token and a post without any
  // token get the same refusal. The commands named are real ones that the page itself may call, so
  // it is the token that decides.
  EXPECT_EQ(got["guessed"], (Json{{"error", "Command get_state not allowed by ACL"}, {"ok", false}}));
  EXPECT_EQ(got["forged"], (Json{{"error", "Command secure_get not allowed by ACL"}, {"ok", false}}));
  // Eight posts that are no calls, in order: a number, null, broken JSON, an array, a string, a
  // command that is not text, very deep nesting and a megabyte of text. Each gets a reply with ok
  // false. None throws, and the call after them shows that the bridge still works.
  EXPECT_EQ(got["odd"], (Json{false, false, false, false, false, false, false, false}));
  EXPECT_EQ(got["after"], true);
  // Not just the scripts but the addresses themselves must have stayed unloaded, so neither server
  // may have seen a request for the probe. The casts bring the two different fakes to their common
  // base type.
  for (const auto* fake : {static_cast<const testing::FakeOrigin*>(&moxdal_), static_cast<const testing::FakeOrigin*>(&kivra_)}) {
    for (const auto& r : fake->requests()) EXPECT_EQ(r.path.find("probe"), std::string::npos) << r.target;
  }
  EXPECT_EQ(read_text(root_.path() / "opened.txt"), "") << "a frame's address went to the system opener";
}

// The UI pages' own scripts run under their policy; nothing else does.
TEST_F(DesktopShellTest, UiPagesRunOnlyTheirEmbeddedScripts) {
  // The server would gladly deliver this script, so its refusal below comes from the page's policy
  // and not from a missing file.
  moxdal_.on("/assets/planted.js", [](const net::ServerRequest&) {
    return FakeReply{200, {{"Content-Type", "text/javascript"}}, "window.__planted = true"};
  });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(eval(std::string(kCallHelper) + "return (await r('browser_pip_open')).ok.ok;"), true);
  ASSERT_TRUE(wait_for_bridge(*program, "browser-pip")) << read_text(output());
  // A promise settles once, so the first of load, error or policy violation decides the result.
  // The page's own script gets a query added, which makes it a new address and forces a real load
  // instead of a module already in memory. The inline case is judged by the mark it would leave.
  constexpr const char* kTry = R"JS(
    const load = (src, inline) => new Promise((ok) => {
      const s = document.createElement('script');
      if (src) { s.type = 'module'; s.src = src; } else { s.textContent = inline; }
      s.onload = () => ok('ran');
      s.onerror = () => ok('refused');
      document.addEventListener('securitypolicyviolation', () => ok('refused'), { once: true });
      document.head.appendChild(s);
      if (!src) setTimeout(() => ok(window.__inline ? 'ran' : 'refused'), 0);
    });
    const own = document.querySelector('script[src]').src;
    return { own: await load(own + '?again'), planted: await load('/assets/planted.js'),
             inline: await load(null, 'window.__inline = true'), planted_ran: !!window.__planted };
  )JS";
  for (const char* label : {"main", "browser-pip"}) {
    SCOPED_TRACE(label);
    // planted_ran looks at the mark itself, so the result does not rest on the load and error
    // events alone.
    EXPECT_EQ(eval(kTry, label), (Json{{"inline", "refused"}, {"own", "ran"}, {"planted", "refused"}, {"planted_ran", false}}));
  }
}

// A document of the fallback route in a view that carries the bridge of
// `main` (but not its navigation guard): no bridge global, and not even the
// view's real token gets an answer, also after the page rewrote its history to "/".
TEST_F(DesktopShellTest, FallbackPagesGetNoAnswerEvenAfterRewritingTheirHistory) {
  moxdal_.on("/evil", [](const net::ServerRequest&) {
    return FakeReply{200, {{"Content-Type", "text/html"}}, "<!doctype html><p>from the agent-session server</p>"};
  });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  const std::string ui = "http://127.0.0.1:" + std::to_string(port_);
  // From here on the default label "main" reaches this view: the following evals read its address,
  // and the "post" request sends from it.
  ASSERT_EQ(op(Json{{"op", "bare-view"}, {"url", ui + "/evil"}})["value"], true);
  Json seen;
  for (int i = 0; i < 200; ++i) {
    seen = eval("return document.readyState === 'complete' ? location.pathname : '';");
    if (seen == "/evil") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(seen, "/evil");
  // After the rewrite the address looks exactly like the UI's start page, but the document still
  // came from the fallback route. The bridge global must stay away because of where the document
  // came from, not what its address says now.
  EXPECT_EQ(eval("history.replaceState(null, '', '/'); return [location.href, typeof window.__PELLIX_SHELL__];"),
            (Json{ui + "/", "undefined"}));
  // update_state is in this list on purpose. The same post is answered at the end of the test,
  // once the view shows the UI's own page, so the document is what makes the difference.
  for (const char* cmd : {"get_state", "secure_get", "update_state", "plugin:app|version"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(op(Json{{"op", "post"}, {"cmd", cmd}})["value"],
              (Json{{"error", std::string("Command ") + cmd + " not allowed by ACL"}, {"ok", false}}));
  }
  // The same view on the UI's own page: the bridge is there and the same post is answered.
  eval("location.href = '/'; return true;");
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  EXPECT_EQ(op(Json{{"op", "post"}, {"cmd", "update_state"}})["value"], (Json{{"ok", true}, {"value", nullptr}}));
}

// Every way a script can move `main` elsewhere is refused; other origins'
// web addresses go to the system opener, everything else nowhere.
TEST_F(DesktopShellTest, MainStaysOnTheUi) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  const std::string kivra = kivra_.url();
  // Another port and another host name on the same machine. It counts as a different origin from
  // the UI, although both are local.
  const std::string other = "http://localhost:" + std::to_string(testing::unused_loopback_port()) + "/";
  // A mark that exists in this document alone. If main were to load anything else, even the same
  // address again, window.__doc would be gone.
  const Json before = eval("window.__doc = 'first'; return location.href");
  auto opened = [&] {
    std::vector<std::string> lines;
    std::istringstream in(read_text(root_.path() / "opened.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  // Puts the two addresses in front of the script as K and O and then waits 200 ms, so that a
  // navigation the script has started has time to happen or be refused before the checks.
  auto try_move = [&](const std::string& script) {
    eval("const K = " + dump_json(Json(kivra)) + "; const O = " + dump_json(Json(other)) + ";\n" + script +
         "\nawait new Promise((ok) => setTimeout(ok, 200)); return true;");
  };
  const struct {
    const char* name;
    std::string script;
    std::string opened;  // empty: refused without the opener
  } moves[] = {
      {"link", "const a = document.createElement('a'); a.href = K + '/link'; document.body.appendChild(a); a.click();",
       kivra + "/link"},
      {"href", "location.href = K + '/href';", kivra + "/href"},
      {"assign", "location.assign(K + '/assign');", kivra + "/assign"},
      {"replace", "location.replace(K + '/replace');", kivra + "/replace"},
      {"form", "const f = document.createElement('form'); f.method = 'post'; f.action = K + '/form';"
               "f.innerHTML = '<input name=a value=1>'; document.body.appendChild(f); f.submit();",
       kivra + "/form"},
      {"meta refresh", "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" content=\"0;url=' + K + '/meta\">');",
       kivra + "/meta"},
      {"new window", "window.open(K + '/popup');", kivra + "/popup"},
      {"another local port", "location.href = O;", other},
      {"fallback route", "location.href = '/fallback-nav';", ""},
      {"history", "history.pushState(null, '', '/pushed'); location.reload();", ""},
      {"other scheme", "location.href = 'file:///etc/hostname';", ""},
      {"ftp", "location.href = 'ftp://127.0.0.1:1/x';", ""},
  };
  // Grows with each move that should reach the opener and is compared with the whole log. An
  // address that is opened twice, or by a move that should open nothing, shows up at that move.
  std::vector<std::string> want;
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    try_move(m.script);
    if (!m.opened.empty()) want.push_back(m.opened);
    // Waits just for an address that is expected. After a move that should open nothing, the two
    // sizes are already equal and the pause in try_move is the only delay.
    for (int i = 0; i < 100 && opened().size() < want.size(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(opened(), want);
    EXPECT_EQ(eval("return window.__doc"), "first") << "main left its document";
    // The "history" move leaves "/pushed" in the address even though its reload is refused.
    // Putting "/" back keeps one move from affecting the next, and lets the final comparison with
    // before hold.
    eval("history.replaceState(null, '', '/'); return true;");
  }
  EXPECT_EQ(eval("return location.href"), before);
  EXPECT_EQ(eval(std::string(kCallHelper) + "return await r('get_state');")["ok"]["ok"], true);
  // The addresses were handed on as text, and the window itself asked the cloud for nothing. gtest
  // evaluates the message only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(kivra_.requests().empty()) << kivra_.requests().front().target;
  for (const auto& r : moxdal_.requests()) {
    EXPECT_TRUE(r.path != "/fallback-nav" && r.path != "/pushed") << r.target;
  }
}

// The memory export is a download the page starts: it lands in the download
// folder of the (temporary) XDG settings under its plain name, beside an older one.
TEST_F(DesktopShellTest, TheMemoryExportLandsInTheDownloadFolder) {
  const auto downloads = root_.path() / "downloads";
  std::filesystem::create_directories(root_.path() / "config");
  std::filesystem::create_directories(downloads);
  // The standard file that names a person's folders, placed in the XDG_CONFIG_HOME that env()
  // passes on. It is written before start() so that the program finds it from the beginning.
  testing::write_test_file(root_.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
  // Takes the plain name in advance, so the download has to find another one. Its text is checked
  // at the end to show that it was not overwritten.
  testing::write_test_file(downloads / "我的记忆.md", "older");
  serve_sign_in();
  kivra_.on("/api/v1/memory", [](const net::ServerRequest&) { return envelope(Json{{"memories", Json::array()}}); });
  kivra_.on("/api/v1/memory/seed", [](const net::ServerRequest&) { return envelope(Json{{"seeded", false}}); });
  kivra_.on("/api/v1/memory/export", [](const net::ServerRequest&) { return envelope(Json{{"markdown", "# 我的记忆\n- 喜欢简短"}}); });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(sign_in(), true);
  // The hashchange event is delivered after the running code gives way, so a listener added right
  // after the assignment still catches it. The pane is looked for only once the page has taken
  // notice of the new address.
  EXPECT_EQ(eval(std::string(kUntil) + R"JS(
    location.hash = '#/mine';
    await new Promise((r) => window.addEventListener('hashchange', r, { once: true }));
    (await until(() => document.querySelector('[data-pane-item="memory"]'))).click();
    const button = await until(() => [...document.querySelectorAll('.memory-pane button')].find((b) => b.textContent === '导出'));
    button.click();
    return true;
  )JS"), true);
  const auto saved = downloads / "我的记忆 (1).md";
  // Waits for content and not just for the file, since a download may create its file before the
  // text is in it.
  for (int i = 0; i < 100 && read_text(saved).empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_text(saved), "# 我的记忆\n- 喜欢简短");
  EXPECT_EQ(read_text(downloads / "我的记忆.md"), "older");
}

// Pairing from the settings view: against the agent-session server, with the
// page's login token, answered with the fresh state; a refusal is its text.
TEST_F(DesktopShellTest, NodeJoinPairsAndAnswersTheState) {
  // A refusal also comes with status 200, so the program has to read ok from the body. Its "error"
  // text is what the page gets as the rejection.
  moxdal_.on("/homenode/join", [](const net::ServerRequest& req) {
    const std::string* auth = net::find_header(req.headers, "authorization");
    const bool good = auth != nullptr && *auth == "Bearer login-jwt";
    return FakeReply{200, {{"Content-Type", "application/json"}},
                     good ? R"({"ok":true,"token":"node-tok"})" : R"({"ok":false,"error":"令牌不认"})"};
  });
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // The refused attempt goes first, so the joined state afterwards shows that a failed pairing
  // does not stand in the way of a later one. get_state is asked last, to compare it with what the
  // pairing itself answered.
  const Json got = eval(std::string(kCallHelper) + R"JS(
    return { refused: await r('node_join', { jwt: 'stale' }), joined: await r('node_join', { jwt: 'login-jwt' }),
             state: await r('get_state') };
  )JS");
  EXPECT_EQ(got["refused"], (Json{{"err", "令牌不认"}}));
  ASSERT_TRUE(got["joined"].contains("ok")) << dump_json(got);
  EXPECT_EQ(got["joined"]["ok"]["joined"], true);
  EXPECT_EQ(got["joined"]["ok"]["ok"], true);
  EXPECT_EQ(got["state"]["ok"]["joined"], true);
  EXPECT_EQ(got["joined"]["ok"]["shares"], got["state"]["ok"]["shares"]);
  std::vector<Json> bodies;
  for (const auto& r : moxdal_.requests()) {
    if (r.path == "/homenode/join") bodies.push_back(*parse_json(r.body));
  }
  // Both attempts reached the server with nothing but the name in their body. "test-pc" is the
  // HOME_NODE_NAME from env(); the login token travels in the header.
  EXPECT_EQ(bodies, (std::vector<Json>{Json{{"name", "test-pc"}}, Json{{"name", "test-pc"}}}));
  // The pairing has to outlast the program, so the node's token and the server's address are
  // looked for in the file and not in the program's answers.
  const std::string config = read_text(data_dir_ / "home-node.toml");
  EXPECT_NE(config.find("node-tok"), std::string::npos) << config;
  EXPECT_NE(config.find(moxdal_.url()), std::string::npos) << config;
}

TEST_F(DesktopShellTest, SettingsProfilesAccountsAndArtifactsFromThePage) {
  const std::filesystem::path share = root_.path() / "share";
  std::filesystem::create_directories(share);
  // The stream is a temporary and closes at the end of this statement, so the whole file is on
  // disk before the program starts.
  std::ofstream(data_dir_ / "home-node.toml")
      << "[[fs_shares]]\nname = \"Docs\"\npath = \"" << share.string() << "\"\nmode = \"rw\"\n";
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // The calls run in order: "Docs" goes from rw to ro, and then "RW" is refused because a mode
  // must be written exactly as the program knows it. The file is checked last and must still say
  // ro.
  const Json got = eval(std::string(kCallHelper) + R"JS(
    return {
      mode: await r('set_mode', { name: 'Docs', mode: 'ro' }),
      refused: await r('set_mode', { name: 'Docs', mode: 'RW' }),
      profile: await r('verify_profile_set', { share: 'Docs', tier: 'build', mode: 'off', cmd: '' }),
      profiles: await r('verify_profiles'),
      accounts: await r('accounts_list'),
      runs: await r('open_artifact', { name: 'fix.sh', b64: btoa('#!/bin/sh\necho hi\n') }),
    };
  )JS");
  ASSERT_TRUE(got.is_object()) << dump_json(got) << read_text(output());
  EXPECT_EQ(got["mode"]["ok"]["shares"], (Json{{{"mode", "ro"}, {"name", "Docs"}, {"path", share.string()}}}));
  EXPECT_EQ(got["refused"], (Json{{"err", "档位不对"}}));
  EXPECT_EQ(got["profile"], (Json{{"ok", {{"ok", true}}}}));
  EXPECT_EQ(got["profiles"]["ok"]["profiles"]["Docs"]["build"], "off");
  EXPECT_EQ(got["accounts"], (Json{{"ok", Json::array()}}));
  EXPECT_EQ(got["runs"], (Json{{"err", "这类文件打开就会运行，不替你打开: fix.sh"}}));
  // The refusal comes before anything is written: the script is not left in the cache folder for
  // someone to start later.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "cache" / "com.orvane.pellix" / "pellix-artifacts" / "fix.sh"));
  EXPECT_NE(read_text(data_dir_ / "home-node.toml").find("mode = \"ro\""), std::string::npos);

  // The real folder dialog (the one new window on the screen); Escape through the X server cancels it.
  const std::string display = "DISPLAY=" + xvfb_->display() + " ";
  const std::string list = display + "xdotool search --onlyvisible --class '.' 2>/dev/null | sort";
  // The windows that are on the screen before the dialog. The dialog is then whichever id is new,
  // so its title or class need not be known.
  const std::string before = run_output(list);
  // The call is answered only when the dialog is closed, so the promise is kept on the window and
  // not awaited here. Awaiting it would block this eval, and the Escape further down would not be
  // sent.
  eval("window.__pick = window.__PELLIX_SHELL__.invoke('add_share').then((v) => ({ ok: v }), (e) => ({ err: String(e) })); "
       "return true;");
  std::string dialog;
  for (int i = 0; i < 200 && dialog.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::istringstream now(run_output(list));
    for (std::string id; std::getline(now, id) && dialog.empty();) {
      // The newline belongs to the search: without it, an id that is the beginning of a longer one
      // in the old list would be taken for an old window.
      if (!id.empty() && before.find(id + "\n") == std::string::npos) dialog = id;
    }
  }
  ASSERT_FALSE(dialog.empty()) << read_text(output());
  EXPECT_TRUE(screenshot("shell-add-share-dialog"));
  run_output(display + "xdotool windowfocus --sync " + dialog + " key Escape 2>&1");
  // Cancelling is an ordinary result with ok and canceled true, not an error, and the promise
  // stored earlier now delivers it.
  EXPECT_EQ(eval("return await window.__pick;"), (Json{{"ok", {{"ok", true}, {"canceled", true}}}}));
}

// The pane "这台电脑" clicked as a user would: each switch, the control mode and
// the folder actions end up in home-node.toml of the data folder.
TEST_F(DesktopShellTest, TheDesktopPaneChangesTheNodeFile) {
  const std::filesystem::path docs = root_.path() / "docs";
  // A space and characters beyond ASCII, so the folder's name must survive the page, the program
  // and the TOML file unchanged. The share takes its name from this last part of the path.
  const std::filesystem::path picked = root_.path() / "报告 2026";
  std::filesystem::create_directories(docs);
  std::filesystem::create_directories(picked);
  std::ofstream(data_dir_ / "home-node.toml")
      << "[server]\nbase_url = \"" << moxdal_.url() << "\"\ntoken = \"node-tok\"\nname = \"test-pc\"\n"
      << "[[fs_shares]]\nname = \"Docs\"\npath = \"" << docs.string() << "\"\nmode = \"rw\"\n";
  // Gives the program the folder that a person would choose in the dialog. It has to be set before
  // start(), which reads extra_env_.
  extra_env_["PELLIX_TEST_PICK_FOLDER"] = picked.string();
  serve_sign_in();
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(sign_in(), true) << read_text(output());

  // Each step clicks in the pane, answers the confirmation when one comes,
  // and waits until the pane shows the stored value again.
  const std::string helpers = std::string(kUntil) + R"JS(
    location.hash = '#/desktop-settings';
    const pane = await until(() => document.querySelector('[data-pane-body="desktop"] [data-card="shares"] select'))
      && document.querySelector('[data-pane-body="desktop"]');
    if (!pane) return 'no pane';
    const sw = (name) => pane.querySelector(`[role=switch][aria-label="${name}"]`);
    const confirm = async (title) => {
      const t = await until(() => document.querySelector('#dlg-title'));
      if (!t || t.textContent !== title) return false;
      document.querySelector('.dlg-ok').click();
      return true;
    };
    const idle = () => until(() => !pane.querySelector('[data-card="shares"] select').disabled);
  )JS";
  // Parses the file anew at each call, so every check sees what is on disk at that moment.
  auto config = [&] { return toml::parse_file((data_dir_ / "home-node.toml").string()); };

  EXPECT_EQ(eval(helpers + R"JS(
    sw('跑信息抓取任务').click();
    return !!(await until(() => sw('跑信息抓取任务').getAttribute('aria-checked') === 'true'));
  )JS"), true);
  EXPECT_EQ(config()["node"]["browser_tasks"].value<bool>(), true);

  // Turning this switch off asks first, while turning the other one on did not. If the question
  // did not come, the script would return 'no confirmation' and the comparison would show it.
  EXPECT_EQ(eval(helpers + R"JS(
    sw('跑大模型任务').click();
    if (!(await confirm('关闭大模型任务执行？'))) return 'no confirmation';
    return !!(await until(() => sw('跑大模型任务').getAttribute('aria-checked') === 'false'));
  )JS"), true);
  EXPECT_EQ(config()["node"]["agent_tasks"].value<bool>(), false);

  EXPECT_EQ(eval(helpers + R"JS(
    const select = pane.querySelector('[data-card="shares"] select');
    select.value = 'full';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    if (!(await confirm('开启完全控制？'))) return 'no confirmation';
    return !!(await until(() => pane.textContent.includes('任务会真动这台电脑')));
  )JS"), true);
  EXPECT_EQ(config()["node"]["mode"].value<std::string>(), "full");
  // Two animation frames: the first callback runs before the changed pane is drawn and the second
  // after it, so the picture shows the new mode.
  eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  EXPECT_TRUE(screenshot("shell-desktop-pane"));

  // Besides the new entry, this waits for the pane to become idle, so the next step does not click
  // while the change is still being stored.
  EXPECT_EQ(eval(helpers + R"JS(
    [...pane.querySelectorAll('button')].find((b) => b.textContent.includes('授权一个文件夹')).click();
    return !!(await until(() => pane.querySelector('[data-share="报告 2026"]'))) && !!(await idle());
  )JS"), true);
  EXPECT_EQ(eval(helpers + R"JS(
    [...pane.querySelectorAll('[data-share="Docs"] button')].find((b) => b.textContent === '移除').click();
    if (!(await confirm('移除「Docs」的授权？'))) return 'no confirmation';
    return !!(await until(() => !pane.querySelector('[data-share="Docs"]'))) && !!(await idle());
  )JS"), true);

  // Kept in a variable because shares and only point into this table. Calling config() anew for
  // each of them would leave the pointers without their table.
  const auto stored = config();
  const toml::array* shares = stored["fs_shares"].as_array();
  ASSERT_NE(shares, nullptr) << read_text(data_dir_ / "home-node.toml");
  ASSERT_EQ(shares->size(), 1u) << read_text(data_dir_ / "home-node.toml");
  const toml::table& only = *shares->at(0).as_table();
  EXPECT_EQ(only["name"].value<std::string>(), "报告 2026");
  EXPECT_EQ(only["path"].value<std::string>(), picked.string());
  // A newly added folder starts as rw, the same as the one that was removed, although the control
  // mode was set to full earlier.
  EXPECT_EQ(only["mode"].value<std::string>(), "rw");
  // The pairing is kept through every write.
  EXPECT_EQ(stored["server"]["token"].value<std::string>(), "node-tok");
  EXPECT_EQ(stored["node"]["mode"].value<std::string>(), "full");
  EXPECT_EQ(stored["node"]["agent_tasks"].value<bool>(), false);
  EXPECT_EQ(stored["node"]["browser_tasks"].value<bool>(), true);
}

TEST_F(DesktopShellTest, TaskPushesReachThePage) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  eval("window.__pushes = []; await window.__PELLIX_SHELL__.event.listen('pellix-task-push', (e) => "
       "window.__pushes.push(e.payload)); return true;");
  // Two pushes in quick succession. The page must get both, with null as their payload, and they
  // must not be merged into one.
  op(Json{{"op", "task-push"}});
  op(Json{{"op", "task-push"}});
  Json pushes;
  for (int i = 0; i < 100; ++i) {
    pushes = eval("return window.__pushes");
    if (pushes.size() >= 2) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(pushes, (Json{nullptr, nullptr}));
}

// A question card of an agent session shows one desktop notification with the
// first 80 characters of the question.
TEST_F(DesktopShellTest, AQuestionCardShowsOneDesktopNotification) {
  // Created before the program starts, so that the notification service is already on the bus when
  // the question comes.
  testing::FakeNotifications notifications;
  ASSERT_TRUE(notifications.ready());
  const std::filesystem::path node = root_.path() / "node";
  std::filesystem::create_directories(node / "share");
  std::ofstream(node / "home-node.toml") << "[[fs_shares]]\nname = \"work\"\npath = \"" << (node / "share").string()
                                          << "\"\nmode = \"rw\"\n";
  std::string question;
  // Each round adds ten characters, which makes 90 in all, so the last ten must be cut. Most of
  // them take three bytes, 252 bytes in total, so a limit counted in bytes would end somewhere
  // else entirely.
  for (int i = 0; i < 9; ++i) question += "第" + std::to_string(i) + "个问题要不要改？";  // past 80 characters
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  EXPECT_EQ(op(Json{{"op", "agent-ask"}, {"dir", node.string()}, {"question", question}})["value"], true);
  ASSERT_TRUE(notifications.shown().wait_for(1, 20s)) << read_text(output());
  const auto shown = notifications.shown().all();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Yelva有问题问你");
  EXPECT_EQ(shown[0].second, std::string(utf8::cut_chars(question, 80)));
  EXPECT_LT(shown[0].second.size(), question.size());
}

// The update as a person meets it: a notification and the page's prompt, then
// 「立即更新」 downloads, verifies and starts the installer and the app ends.
class DesktopUpdateTest : public DesktopShellTest {
 protected:
  void SetUp() override {
    // The base comes first: it makes the folders and picks the port that the program needs.
    DesktopShellTest::SetUp();
    marker_ = root_.path() / "installed";
    // Waits for the program to end, then notes the path it was given.
    installer_ = "#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.05; done\nprintf '%s' \"$1\" > '" +
                 marker_.string() + "'\n";
    // The signature covers the exact bytes of installer_, so the script has to be complete before
    // this line, and the same text is served below. The version stands in the signed comment as
    // well as in the manifest.
    host_.serve_manifest(testing::FakeUpdateHost::manifest("0.9.1", "0.9.1", host_.installer_url(),
                                                           keys_.sign_base64(installer_, "version:0.9.1")));
    host_.serve_installer(FakeReply{200, {}, installer_});
    // Points the program at the test's own host, key and certificate authority, so the update is
    // checked in full but against keys made for this test. The assignment replaces the whole map,
    // so a test must add its own entries after SetUp.
    extra_env_ = {{"PELLIX_TEST_UPDATE_ENDPOINT", host_.endpoint()},
                  {"PELLIX_TEST_UPDATE_PUBKEY", keys_.public_key_base64()},
                  {"PELLIX_TEST_UPDATE_CA", testing::TestPki::get().ca_file},
                  {"PELLIX_TEST_NOTIFY_EARLY", "1"}};
  }
  std::string update_log() const { return read_text(data_dir_ / "update.log"); }

  testing::FakeUpdateHost host_;
  testing::MinisignKeys keys_ = testing::MinisignKeys::make();
  std::string installer_;
  std::filesystem::path marker_;
};

TEST_F(DesktopUpdateTest, ThePromptInstallsTheSignedInstallerAndTheAppEnds) {
  testing::FakeNotifications notifications;
  ASSERT_TRUE(notifications.ready());
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_TRUE(notifications.shown().wait_for(1, 20s)) << update_log();
  // The one sent before set-up stored the handle was dropped.
  EXPECT_EQ(notifications.shown().all().front(),
            (testing::FakeNotifications::Shown{"Pellix 有新版", "v0.9.1 已就绪，请在应用内点「立即更新」完成升级。"}));
  // The same command answers null in the ordinary suite, where no update is pending. Here it gives
  // the version that is waiting.
  EXPECT_EQ(eval(std::string(kCallHelper) + "return await r('update_state');"), (Json{{"ok", "0.9.1"}}));

  // The page's own prompt comes a few seconds after start.
  Json title;
  // Polls for up to about 15 s. While there is no dialog the script returns null, which does not
  // equal the title, and the loop goes on.
  for (int i = 0; i < 150 && title != Json("发现新版本 v0.9.1"); ++i) {
    std::this_thread::sleep_for(100ms);
    title = eval("return document.querySelector('#dlg-title')?.textContent ?? null");
  }
  ASSERT_EQ(title, Json("发现新版本 v0.9.1"));
  // Once the dialog's mask has darkened the page's light background.
  EXPECT_TRUE(screenshot("update-prompt", 200, 700, "8"));
  eval("document.querySelector('.dlg-ok').click(); return true");

  // This covers download, check, start of the installer and the exit sweep, hence the longer
  // limit. An exit status of 0 means the app ended in its ordinary way.
  auto status = program->wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << update_log();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_text(root_.path() / "sweep.txt"), "sweep kill_all=true\n");  // the exit sweep ran
  // The installer waits for the program to be gone before it writes its mark, so the mark comes
  // after the exit seen above and needs a wait of its own.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(marker_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  // The script writes down its first argument, so this shows that the installer was told which
  // program file to replace.
  EXPECT_EQ(read_text(marker_), PELLIX_SHELL_TEST_BIN);
  ASSERT_TRUE(notifications.shown().wait_for(2, 5s));
  EXPECT_EQ(notifications.shown().all()[1],
            (testing::FakeNotifications::Shown{"Pellix 更新中", "v0.9.1 正在后台下载，完成后自动安装并重开。"}));
  const std::string log = update_log();
  // These lines are looked for one by one in the update log. The check does not cover their order
  // or what else is written there.
  for (const char* line : {"发现新壳 v0.9.1，弹窗等用户点「立即更新」", "用户已确认，开始下载 v0.9.1…", "下载完成，开始安装",
                           "v0.9.1 安装器已拉起，本壳退出"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// No notification service on the bus: the check and the page go on.
TEST_F(DesktopUpdateTest, WithoutANotificationServiceNobodyWaits) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  Json pending;
  // There is no notification to wait for here, so the test asks the program itself until the
  // update is known, for about 10 s.
  for (int i = 0; i < 100 && pending != Json{{"ok", "0.9.1"}}; ++i) {
    std::this_thread::sleep_for(100ms);
    pending = eval(std::string(kCallHelper) + "return await r('update_state');");
  }
  EXPECT_EQ(pending, (Json{{"ok", "0.9.1"}}));
  EXPECT_EQ(eval(std::string(kCallHelper) + "return await r('plugin:app|version');"), (Json{{"ok", "0.8.5"}}));
  op(Json{{"op", "tray"}, {"id", "quit"}});
  // wait_exit gives an optional, so a program still running after 30 s fails this comparison too.
  EXPECT_EQ(program->wait_exit(30s), 0);
  // An update that is merely pending is not installed by quitting; it takes the person's click.
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(DesktopShellTest, CloseHidesToTheTrayAndASecondStartBringsItBack) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // The page's own close button takes the same road as the system's.
  EXPECT_EQ(eval("await window.__PELLIX_SHELL__.window.close(); return true;"), true);
  auto hidden = [&] { return op(Json{{"op", "state"}})["visible"] == false; };
  // The page's close call may return before the window is gone, so the state is polled for up to
  // about 5 s and then asserted once more.
  for (int i = 0; i < 100 && !hidden(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(hidden());
  EXPECT_EQ(eval("return window.__PELLIX_AWAY__"), true);
  // Hiding must leave the rest running: the UI server still answers and the process has not ended.
  EXPECT_TRUE(healthy());
  EXPECT_FALSE(program->poll_exit());
  EXPECT_TRUE(screenshot("shell-main-hidden", 640, 400, "000000"));  // nothing of the window left

  // "open" is the tray entry that brings the window back. The state and the page's away flag must
  // both follow, since the page reads the flag and not the window.
  EXPECT_EQ(op(Json{{"op", "tray"}, {"id", "open"}})["value"], true);
  EXPECT_EQ(op(Json{{"op", "state"}})["visible"], true);
  EXPECT_EQ(eval("return window.__PELLIX_AWAY__"), false);

  ASSERT_EQ(op(Json{{"op", "close-main"}})["value"], true);
  ASSERT_EQ(op(Json{{"op", "state"}})["visible"], false);
  // A reload while hidden ends with the flag true.
  eval("location.reload(); return true;");
  ASSERT_TRUE(wait_for_bridge(*program));
  EXPECT_EQ(eval("return window.__PELLIX_AWAY__"), true);

  // Same environment and folders as the first program, which is still running. The second one is
  // expected to hand over and end by itself with status 0, and to bring back the window hidden
  // above.
  auto second = start("second.log");
  auto status = second->wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << read_text(output("second.log"));
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_text(output("second.log")).find("起不来"), std::string::npos) << read_text(output("second.log"));
  EXPECT_EQ(op(Json{{"op", "state"}})["visible"], true);
  EXPECT_EQ(eval("return window.__PELLIX_AWAY__"), false);
  EXPECT_TRUE(screenshot("shell-main-after-second-start"));
}

TEST_F(DesktopShellTest, WithoutASessionBusASecondStartHandsOverThroughTheUserSocket) {
  // Set before both starts, so both programs are without a bus and share the same runtime folder,
  // where they find each other.
  no_bus_ = true;
  {  // a socket left by an instance that is gone does not stop this start
    // bind creates the file, and closing the descriptor does not remove it. What stays behind is a
    // socket that nobody listens on, as after a program that ended abruptly. Its path must be the
    // one the program uses itself, or the start below would not meet it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (root_.path() / "run" / "com.orvane.pellix.instance").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  ASSERT_EQ(op(Json{{"op", "close-main"}})["value"], true);
  ASSERT_EQ(op(Json{{"op", "state"}})["visible"], false);
  auto second = start("second.log");
  auto status = second->wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << read_text(output("second.log"));
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_text(output("second.log")).find("起不来"), std::string::npos) << read_text(output("second.log"));
  // The window is polled here for up to about 5 s, since the end of the second program does not
  // prove that the first has already acted on its message.
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = op(Json{{"op", "state"}})["visible"] == true;
    if (!shown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shown);
}

TEST_F(DesktopShellTest, QuitFromTheTrayEndsTheAppAfterTheSweep) {
  auto program = start();
  ASSERT_TRUE(wait_for_bridge(*program)) << read_text(output());
  // An id the tray does not have is answered with false and changes nothing. This also shows that
  // the true answers for real entries mean something.
  EXPECT_EQ(op(Json{{"op", "tray"}, {"id", "nope"}})["value"], false);
  EXPECT_FALSE(program->poll_exit());
  op(Json{{"op", "tray"}, {"id", "quit"}});
  auto status = program->wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // The sweep is marked in a file because the program is gone by now and can no longer be asked
  // over the socket.
  EXPECT_EQ(read_text(root_.path() / "sweep.txt"), "sweep kill_all=true\n");
  // The UI server has gone with the process and nothing answers on the port any more.
  EXPECT_FALSE(healthy());
}

}  // namespace
}  // namespace pellix
