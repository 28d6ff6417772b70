#include "src/shell/bridge/command_bridge.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "src/platform/credential_store.hpp"
#include "src/shell/bridge/app_commands.hpp"
#include "src/shell/bridge/bridge_pages.hpp"
#include "src/shell/bridge/async_runtime.hpp"
#include "src/shell/pending_update.hpp"
#include "tests/shell/bridge_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell::bridge {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = kFixturePort;

class CommandBridgeTest : public BridgeFixture {};

TEST_F(CommandBridgeTest, RegistersThe28CommandsWithTheirRunKinds) {
  const auto keys = bridge_->keys();
  EXPECT_EQ(keys.size(), 28u);
  std::vector<std::string> async, later;
  for (const auto& k : keys) {
    const CommandDef* d = bridge_->find(k);
    if (d->run == RunKind::Async) async.push_back(k);
    if (d->run == RunKind::Later) later.push_back(k);
    EXPECT_EQ(d->run == RunKind::Later, d->later != nullptr) << k;
    EXPECT_EQ(d->run == RunKind::Later, d->body == nullptr) << k;
  }
  EXPECT_EQ(async, (std::vector<std::string>{"browser_pip_input", "browser_state", "browser_viewport"}));
  // The long ones (and the window work that the main thread answers) hold no worker.
  EXPECT_EQ(later, (std::vector<std::string>{"browser_pip_open", "douyin_login_start", "install_update",
                                             "land_check", "node_join"}));
}

TEST_F(CommandBridgeTest, UnknownNamesAndRefusals) {
  EXPECT_EQ(error_of("nope"), "Command nope not found");
  EXPECT_EQ(error_of("Get_State"), "Command Get_State not found");
  EXPECT_EQ(error_of("get_state "), "Command get_state  not found");
  EXPECT_EQ(error_of("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
  EXPECT_EQ(error_of("plugin:autostart|enable"), "Command plugin:autostart|enable not allowed by ACL");
  EXPECT_EQ(error_of("get_state", {}, app::CallSite{"", "other", "other", "http://127.0.0.1:9117/", false}),
            "Command get_state not allowed by ACL");
  EXPECT_EQ(error_of("get_state", {}, app::CallSite{"", "main", "main", "http://127.0.0.1:9118/", false}),
            "Command get_state not allowed by ACL");
  EXPECT_EQ(error_of("get_state", {}, app::CallSite{"", "main", "main", "http://127.0.0.1:9117/x", false}),
            "Command get_state not allowed by ACL");
  // Granted to the page, but not carried by this shell.
  EXPECT_EQ(error_of("plugin:menu|new"), "Command plugin:menu|new not found");
}

TEST_F(CommandBridgeTest, ArgumentErrors) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"set_mode", {{"name", "Docs"}}, "command set_mode missing required key mode"},
      {"secure_get", Json::array(), "command secure_get missing required key key"},
      {"secure_get", nullptr, "command secure_get missing required key key"},
      {"set_node_switch", {{"kind", "agent"}, {"on", "true"}},
       "invalid args `on` for command `set_node_switch`: invalid type: string \"true\", expected a boolean"},
      {"secure_get", {{"key", 5}}, "invalid args `key` for command `secure_get`: invalid type: integer `5`, expected a string"},
      {"browser_viewport", {{"sid", "s"}, {"width", -1}, {"height", 10}},
       "invalid args `width` for command `browser_viewport`: invalid value: integer `-1`, expected u32"},
      {"browser_viewport", {{"sid", "s"}, {"width", 1.5}, {"height", 10}},
       "invalid args `width` for command `browser_viewport`: invalid type: floating point `1.5`, expected u32"},
      {"browser_viewport", {{"sid", "s"}, {"width", 4294967296ull}, {"height", 10}},
       "invalid args `width` for command `browser_viewport`: invalid value: integer `4294967296`, expected u32"},
      {"browser_viewport", {{"sid", "s"}, {"width", 4294967295ull}, {"height", 0}}, "浏览器已收工"},
      {"browser_pip_input", {{"sid", "s"}, {"args", nullptr}}, "浏览器已收工"},
      {"browser_pip_input", {{"sid", "s"}}, "command browser_pip_input missing required key args"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error_of(c.command, c.args), c.error);
  }
  auto bytes = call("secure_get", Json::object(), main_page(), true);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "command secure_get expected a value for key key but the IPC call used a bytes payload");
  // A command without keys does not care what the payload was.
  EXPECT_TRUE(call("browser_live_now", Json::object(), main_page(), true).ok());
}

TEST_F(CommandBridgeTest, InjectedValuesAreNotTakenFromThePage) {
  auto r = call("get_state", {{"state", {{"ok", false}}}, {"app", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["ok"], true);
  managed_ = false;
  EXPECT_EQ(error_of("get_state"),
            "state not managed for field `state` on command `get_state`. You must call `.manage()` before using this command");
}

TEST_F(CommandBridgeTest, GetStateOfAMissingConfiguration) {
  auto r = call("get_state");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump_json(*r),
            R"({"agentTasks":true,"browserTasks":false,"device":"","joined":false,"mode":"default","ok":true,"online":false,"shares":[]})");
}

TEST_F(CommandBridgeTest, GetStateOfAConfiguredNode) {
  std::ofstream(dir_.path() / "home-node.toml")
      << "[server]\ntoken = \" tok \"\n[node]\nmode = \"full\"\nagent_tasks = false\nbrowser_tasks = true\n"
         "[[fs_shares]]\nname = \" Docs \"\npath = \"/w/docs\"\nmode = \"RW\"\n"
         "[[fs_shares]]\nname = \"  \"\npath = \"/w/x\"\nmode = \"rw\"\n"
         "[[fs_shares]]\nname = \"Code\"\npath = \"/w/code\"\nmode = \"rw\"\n";
  std::ofstream(dir_.path() / "node-state.json") << R"({"ts":)" << std::time(nullptr) - 5 << R"(,"name":"pc-1"})";
  auto r = call("get_state");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["joined"], true);
  EXPECT_EQ((*r)["online"], true);
  EXPECT_EQ((*r)["device"], "pc-1");
  EXPECT_EQ((*r)["mode"], "full");
  EXPECT_EQ((*r)["agentTasks"], false);
  EXPECT_EQ((*r)["browserTasks"], true);
  EXPECT_EQ(dump_json((*r)["shares"]),
            R"([{"mode":"ro","name":"Docs","path":"/w/docs"},{"mode":"rw","name":"Code","path":"/w/code"}])");
  // Gone after one read: joined still comes from the cache, the rest from the defaults.
  std::filesystem::remove(dir_.path() / "home-node.toml");
  r = call("get_state");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["joined"], true);
  EXPECT_EQ((*r)["mode"], "default");
  EXPECT_EQ((*r)["shares"], Json::array());
  EXPECT_EQ((*r)["agentTasks"], true);
}

TEST_F(CommandBridgeTest, CredentialCommands) {
  EXPECT_EQ(*call("secure_get", {{"key", "refresh_token"}}), Json(nullptr));
  EXPECT_EQ(*call("secure_del", {{"key", "refresh_token"}}), Json(nullptr));
  const std::string value = "tok-\xF0\x9F\x94\x91-密钥";
  EXPECT_EQ(*call("secure_set", {{"key", "refresh_token"}, {"value", value}}), Json(nullptr));
  EXPECT_EQ(*call("secure_get", {{"key", "refresh_token"}}), Json(value));

  // 1,280 UTF-16 units fit; one more is refused and keeps what is stored.
  const std::string fits(1280, 'a');
  EXPECT_TRUE(call("secure_set", {{"key", "pellix.llm.key.p1"}, {"value", fits}}).ok());
  const std::string err = error_of("secure_set", {{"key", "pellix.llm.key.p1"}, {"value", fits + "a"}});
  EXPECT_EQ(err.rfind("凭证写入失败: ", 0), 0u) << err;
  EXPECT_EQ(*call("secure_get", {{"key", "pellix.llm.key.p1"}}), Json(fits));
  // 640 non-BMP characters are 1,280 units; 641 are too many.
  std::string pairs;
  for (int i = 0; i < 640; ++i) pairs += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(call("secure_set", {{"key", "k2"}, {"value", pairs}}).ok());
  EXPECT_FALSE(call("secure_set", {{"key", "k2"}, {"value", pairs + "\xF0\x9F\x98\x80"}}).ok());

  const std::string long_key(514, 'k');
  EXPECT_EQ(error_of("secure_get", {{"key", long_key}}).rfind("凭证库打不开: ", 0), 0u);
  EXPECT_EQ(error_of("secure_set", {{"key", long_key}, {"value", "v"}}).rfind("凭证库打不开: ", 0), 0u);
  EXPECT_EQ(error_of("secure_del", {{"key", long_key}}).rfind("凭证库打不开: ", 0), 0u);

  EXPECT_EQ(*call("secure_del", {{"key", "refresh_token"}}), Json(nullptr));
  EXPECT_EQ(*call("secure_get", {{"key", "refresh_token"}}), Json(nullptr));
}

// A store whose writes fail a given number of times.
class FlakyStore : public platform::CredentialStore {
 public:
  explicit FlakyStore(int failures) : failures_(failures) {}
  Result<std::optional<std::string>> get(std::string_view) override { return std::optional<std::string>(value_); }
  Status set(std::string_view, std::string_view v) override {
    ++sets_;
    if (failures_-- > 0) return fail("write " + std::to_string(sets_) + " failed");
    value_ = std::string(v);
    return {};
  }
  Status del(std::string_view) override {
    ++dels_;
    return {};
  }
  int failures_, sets_ = 0, dels_ = 0;
  std::string value_;
};

TEST_F(CommandBridgeTest, SecureSetRetriesOnceAfterADelete) {
  FlakyStore once(1);
  EXPECT_TRUE(secure_set(once, "com.orvane.pellix", "k", "v").ok());
  EXPECT_EQ(once.sets_, 2);
  EXPECT_EQ(once.dels_, 1);
  FlakyStore always(2);
  auto r = secure_set(always, "com.orvane.pellix", "k", "v");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "凭证写入失败: write 2 failed");
}

TEST_F(CommandBridgeTest, AutostartCommands) {
  EXPECT_EQ(*call("autostart_state"), Json(false));
  EXPECT_EQ(*call("autostart_set", {{"on", true}}), Json(nullptr));
  EXPECT_EQ(*call("autostart_state"), Json(true));
  EXPECT_EQ(*call("autostart_set", {{"on", false}}), Json(nullptr));
  EXPECT_EQ(*call("autostart_state"), Json(false));
  EXPECT_EQ(error_of("autostart_set", {{"on", 1}}),
            "invalid args `on` for command `autostart_set`: invalid type: integer `1`, expected a boolean");
}

TEST_F(CommandBridgeTest, BrowserCommandsWithoutBrowsers) {
  EXPECT_EQ(dump_json(*call("browser_live_now")), R"({"sids":[]})");
  EXPECT_EQ(dump_json(*call("browser_state", {{"sid", "s1"}}, pip_page())), R"({"live":false})");
  EXPECT_EQ(error_of("browser_viewport", {{"sid", "s1"}, {"width", 800}, {"height", 600}}, pip_page()), "浏览器已收工");
  EXPECT_TRUE(call("browser_pip_open").ok());
  EXPECT_EQ(pip_opens_, 1);
}

TEST_F(CommandBridgeTest, StandInBodiesFailWithAClearText) {
  EXPECT_EQ(error_of("install_update"), "命令 install_update 在这一版桌面端还没接上");
}

TEST_F(CommandBridgeTest, UpdateStateAnswersThePendingVersionOrNull) {
  EXPECT_EQ(*call("update_state"), Json(nullptr));
  pending_update_set("0.9.1");
  EXPECT_EQ(*call("update_state"), Json("0.9.1"));
  pending_update_set(std::nullopt);
  EXPECT_EQ(*call("update_state"), Json(nullptr));
}

TEST_F(CommandBridgeTest, NodeJoinPairsOffTheCallersThreadAndAnswersTheFreshState) {
  state_->moxdal_url = "http://127.0.0.1:1";
  auto refused = call("node_join", {{"jwt", "bad"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "加入失败");
  EXPECT_EQ((*call("get_state"))["joined"], false);

  auto joined = call("node_join", {{"jwt", "good"}, {"state", "x"}});
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ((*joined)["joined"], true);
  EXPECT_EQ(*joined, *call("get_state"));
  ASSERT_EQ(joins_.size(), 2u);
  for (const auto& j : joins_) {
    EXPECT_EQ(j.origin, "http://127.0.0.1:1");
    EXPECT_EQ(j.dir, dir_.path());
    EXPECT_NE(j.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(joins_[1].token, "good");
}

// Long bodies answer from threads of their own: with more of them running than
// the runtime has workers, short commands still answer at once.
TEST(CommandRuntimeTest, ShortCommandsDoNotWaitBehindLongOnes) {
  AsyncRuntime runtime;
  auto authority = resolve_capability(app::app_capability(kPort), app::permission_manifests());
  ASSERT_TRUE(authority.ok());
  BridgeDeps deps;
  deps.authority = std::make_shared<const app::CommandAuthority>(std::move(*authority));
  deps.run_async = [&runtime](std::function<void()> job) { runtime.post(std::move(job)); };
  CommandBridge bridge(std::move(deps));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bridge.add(CommandDef{"land_check", {}, false, false, RunKind::Later, nullptr,
                        answer_from_own_thread("land_check", [released](const CommandArgs&) -> Result<Json> {
                          released.wait();
                          return Json("landed");
                        })});
  bridge.add(CommandDef{"browser_state", {}, false, false, RunKind::Async,
                        [](const CommandArgs&) -> Result<Json> { return Json("live"); }});

  constexpr std::size_t kLong = AsyncRuntime::kWorkers * 2;
  std::vector<std::future<Result<Json>>> longs;
  for (std::size_t i = 0; i < kLong; ++i) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    longs.push_back(p->get_future());
    bridge.call(BridgeCall{"land_check", Json::object(), false, main_page()}, [p](Result<Json> r) { p->set_value(r); });
  }
  for (int i = 0; i < 20; ++i) {
    auto p = std::make_shared<std::promise<Result<Json>>>();
    auto short_answer = p->get_future();
    bridge.call(BridgeCall{"browser_state", Json::object(), false, main_page()}, [p](Result<Json> r) { p->set_value(r); });
    ASSERT_EQ(short_answer.wait_for(10s), std::future_status::ready) << "queued behind the long bodies";
    EXPECT_EQ(*short_answer.get(), Json("live"));
  }
  for (auto& f : longs) EXPECT_EQ(f.wait_for(0s), std::future_status::timeout);
  release.set_value();
  for (auto& f : longs) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(*f.get(), Json("landed"));
  }
}

TEST(CommandRuntimeTest, ALaterBodyIsAnsweredOnceEvenWhenItThrowsAfterAnswering) {
  auto authority = resolve_capability(app::app_capability(kPort), app::permission_manifests());
  ASSERT_TRUE(authority.ok());
  BridgeDeps deps;
  deps.authority = std::make_shared<const app::CommandAuthority>(std::move(*authority));
  CommandBridge bridge(std::move(deps));
  bridge.add(CommandDef{"land_check", {}, false, false, RunKind::Later, nullptr, [](const CommandArgs&, Responder r) {
                          r(Json(1));
                          throw std::runtime_error("late");
                        }});
  bridge.add(CommandDef{"douyin_login_start", {}, false, false, RunKind::Later, nullptr,
                        [](const CommandArgs&, Responder) { throw std::runtime_error("early"); }});
  std::vector<Result<Json>> got;
  bridge.call(BridgeCall{"land_check", Json::object(), false, main_page()}, [&](Result<Json> r) { got.push_back(r); });
  bridge.call(BridgeCall{"douyin_login_start", Json::object(), false, main_page()},
              [&](Result<Json> r) { got.push_back(r); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(*got[0], Json(1));
  EXPECT_EQ(got[1].error(), "命令 douyin_login_start 崩了");
}

TEST_F(CommandBridgeTest, AThrowingBodyBecomesAnErrorText) {
  bridge_->add(CommandDef{"get_state", {}, false, false, RunKind::Sync,
                          [](const CommandArgs&) -> Result<Json> { throw std::runtime_error("boom"); }});
  EXPECT_EQ(error_of("get_state"), "命令 get_state 崩了");
}

// Only the UI's own documents, by the address they were loaded from.
TEST(BridgePagesTest, OnlyTheUisOwnDocuments) {
  const BridgePages main = loopback_ui_pages("http://127.0.0.1:9117");
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      {"http://127.0.0.1:9117/", true},
      {"http://127.0.0.1:9117/?a=1#/notes", true},
      {"http://127.0.0.1:9117/index.html#x", true},
      {"http://127.0.0.1:9117", false},
      {"http://127.0.0.1:9117/index.html/", false},
      {"http://127.0.0.1:9117/%69ndex.html", false},
      {"http://127.0.0.1:9117//", false},
      {"http://127.0.0.1:9117/evil", false},
      {"http://127.0.0.1:9118/", false},
      {"http://localhost:9117/", false},
      {"http://user@127.0.0.1:9117/", false},
      {"https://127.0.0.1:9117/", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_bridge_page(main, c.url), c.admitted);
  }
  EXPECT_TRUE(is_bridge_page({"pellix://localhost/pip.html"}, "pellix://localhost/pip.html?x"));
  EXPECT_FALSE(is_bridge_page({"pellix://localhost/pip.html"}, "pellix://localhost/index.html"));
}

TEST(BridgePagesTest, UserScriptPatternsHaveNoPort) {
  EXPECT_EQ(user_script_pattern("http://127.0.0.1:9117/"), "http://127.0.0.1/");
  EXPECT_EQ(user_script_pattern("http://127.0.0.1:9117/index.html"), "http://127.0.0.1/index.html");
  EXPECT_EQ(user_script_pattern("pellix://localhost/pip.html"), "pellix://localhost/pip.html");
  EXPECT_EQ(user_script_pattern("http://[::1]:80/"), "http://[::1]/");
  EXPECT_EQ(user_script_pattern("http://[::1]/"), "http://[::1]/");
}

}  // namespace
}  // namespace pellix::shell::bridge
