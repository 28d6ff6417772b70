// The settings commands through the bridge: the stored file, the log line and
// the answer, refusals that leave the file as it was, and the share rules.
#include <gtest/gtest.h>

#include "src/node/config.hpp"
#include "tests/shell/bridge_fixture.hpp"

namespace pellix::shell::bridge {
namespace {

using namespace std::chrono_literals;

// Two shares point to folders of the same name, and the third has a blank name. That third entry
// is still a real one: tests below count it, find it by path and expect it to survive writes.
constexpr std::string_view kConfig =
    "[server]\ntoken = \"node-tok\"\nname = \"pc\"\n"
    "[[fs_shares]]\nname = \"Docs\"\npath = \"/w/Docs\"\nmode = \"rw\"\n"
    "[[fs_shares]]\nname = \"Docs 2\"\npath = \"/v/Docs\"\nmode = \"ro\"\n"
    "[[fs_shares]]\nname = \"  \"\npath = \"/w/blank\"\nmode = \"rw\"\n";

// Tests compare two views: the answer of the bridge and the file read back by the node's own
// config reader. The `stored_` helpers give the second, so a change that only reached the answer
// is caught.
class SettingsCommandsTest : public BridgeFixture {
 protected:
  // Runs after the base set-up so that this config is the one in place when a test starts.
  void SetUp() override {
    BridgeFixture::SetUp();
    write_config(kConfig);
  }
  // A file that cannot be read gives an empty list, so check the size before indexing.
  std::vector<node::FsShare> stored_shares() const {
    auto cfg = node::read_config_file(config_path());
    return cfg ? cfg->fs_shares : std::vector<node::FsShare>{};
  }
  // A failed read looks like default settings here; a test must expect a value that differs from
  // the default to notice it.
  node::NodeCfg stored_node() const {
    auto cfg = node::read_config_file(config_path());
    return cfg ? cfg->node : node::NodeCfg{};
  }
};

// The cases run on one file and add up, so the checks after the loop see all five changes
// together.
TEST_F(SettingsCommandsTest, AcceptedChangesStoreLogAndAnswerTheFreshState) {
  struct Case {
    const char* command;
    Json args;
    const char* log;
  };
  // `remove_share` finds `Docs 2` from a name with blanks around it, but the log keeps the name as
  // sent, which explains the two spaces after the colon.
  const Case cases[] = {
      {"set_node_mode", {{"mode", "full"}}, "节点档位切换: full"},
      {"set_node_switch", {{"kind", "agent"}, {"on", false}}, "节点开关切换: agent → false"},
      {"set_node_switch", {{"kind", "browser"}, {"on", true}}, "节点开关切换: browser → true"},
      {"set_mode", {{"name", "Docs"}, {"mode", "ro"}}, "授权目录改档: Docs → ro"},
      {"remove_share", {{"name", " Docs 2 "}}, "授权目录移除:  Docs 2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string before = config_text();
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(config_text(), before);
    EXPECT_EQ(last_log_line(), c.log);
    // The answer must equal a state asked for afterwards, so the page can use it without a second
    // call.
    EXPECT_EQ(*r, *call("get_state"));
  }
  const node::NodeCfg n = stored_node();
  EXPECT_EQ(n.mode, "full");
  EXPECT_FALSE(n.agent_tasks);
  EXPECT_TRUE(n.browser_tasks);
  const auto shares = stored_shares();
  // Three shares less `Docs 2` leaves two, which moves the blank-named one to index 1.
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].mode, "ro");
  EXPECT_EQ(shares[1].path, "/w/blank");
  // The pairing identity is never touched by a settings write.
  EXPECT_EQ(node::read_config_file(config_path())->server.token, "node-tok");
}

// Values are matched exactly: neither case nor outer blanks are forgiven for modes and switches.
// `set_mode` also takes the share name as sent, so ` Docs ` misses `Docs`, unlike `remove_share`.
TEST_F(SettingsCommandsTest, RefusalsLeaveTheFileByteIdentical) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"set_node_mode", {{"mode", "Full"}}, "档位不对"},
      {"set_node_mode", {{"mode", "full "}}, "档位不对"},
      {"set_mode", {{"name", "Docs"}, {"mode", "RW"}}, "档位不对"},
      {"set_node_switch", {{"kind", " agent"}, {"on", true}}, "开关不对"},
      {"set_node_switch", {{"kind", "Browser"}, {"on", false}}, "开关不对"},
      {"set_mode", {{"name", " Docs "}, {"mode", "ro"}}, "没找到这个授权目录"},
      {"set_mode", {{"name", "Nope"}, {"mode", "ro"}}, "没找到这个授权目录"},
      {"remove_share", {{"name", "Nope"}}, "没找到这个授权目录"},
  };
  const std::string before = config_text();
  const std::string log_before = last_log_line();
  for (const Case& c : cases) {
    SCOPED_TRACE(dump_json(c.args));
    EXPECT_EQ(error_of(c.command, c.args), c.error);
    EXPECT_EQ(config_text(), before);
  }
  EXPECT_EQ(last_log_line(), log_before);
  // The refused `Browser` off must not end any browser, which is what a sweep would do.
  EXPECT_TRUE(sweeps_->all().empty());
}

TEST_F(SettingsCommandsTest, WithoutTheFileEveryChangeFailsAndGetStateAnswers) {
  std::filesystem::remove(config_path());
  // A folder has to be waiting, since a cancelled dialog would answer without reading the config
  // and `add_share` would not fail.
  picks_.push_back("/w/New");
  const char* missing = "No such file or directory (os error 2)";
  EXPECT_EQ(error_of("set_node_mode", {{"mode", "full"}}), missing);
  EXPECT_EQ(error_of("set_node_switch", {{"kind", "browser"}, {"on", false}}), missing);
  EXPECT_EQ(error_of("add_share"), missing);
  EXPECT_EQ(error_of("remove_share", {{"name", "Docs"}}), missing);
  EXPECT_EQ(error_of("set_mode", {{"name", "Docs"}, {"mode", "rw"}}), missing);
  // No failed change may leave a new, half-filled config behind.
  EXPECT_FALSE(std::filesystem::exists(config_path()));
  auto st = call("get_state");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ((*st)["shares"], Json::array());
  EXPECT_EQ((*st)["mode"], "default");
  EXPECT_TRUE(sweeps_->all().empty());
}

// Cases build on each other. `Docs` and `Docs 2` are taken, so the first pick becomes `Docs 3` and
// the last `Docs 4`. A path without a usable last part gets the fallback name, and a second one
// gets it with ` 2`. `docs` differs from `Docs` by case and needs no number.
TEST_F(SettingsCommandsTest, AddShareNamesAndPaths) {
  struct Case {
    std::string picked;
    std::string name;
  };
  // Names count the blank-named share too; "\" is a file-name character here.
  const Case cases[] = {
      {"/x/Docs", "Docs 3"},
      {"/", "文件夹"},
      {"/mnt/", "mnt"},
      {"/W/docs", "docs"},
      {"/w/D:\\Work\\Docs", "D:\\Work\\Docs"},
      {"/w/  ", "文件夹 2"},
      {"/q/Docs", "Docs 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    picks_.push_back(c.picked);
    auto r = call("add_share");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["added"], c.name);
    EXPECT_EQ(last_log_line(), "授权目录新增: " + c.name);
    const auto shares = stored_shares();
    // The path is kept exactly as picked, so `/mnt/` keeps its slash although the name is `mnt`.
    // New shares go to the end and start as `rw`.
    EXPECT_EQ(shares.back(), (node::FsShare{c.name, c.picked, "rw"}));
    // As stored, the blank-named one included.
    EXPECT_EQ((*r)["shares"], shares_json(shares));
    EXPECT_EQ((*r)["ok"], true);
    EXPECT_TRUE(r->contains("online") && r->contains("device"));
  }
  EXPECT_EQ(picker_titles_.front(), "选择要授权给手机的文件夹");
}

TEST_F(SettingsCommandsTest, AddShareRefusalsAndCancel) {
  const std::string before = config_text();
  // An empty pick stands for a cancelled dialog, which is a success with `canceled` set and not an
  // error.
  picks_.push_back(std::nullopt);
  EXPECT_EQ(*call("add_share"), (Json{{"ok", true}, {"canceled", true}}));
  picks_.push_back("/w/blank");  // the blank-named share's path
  EXPECT_EQ(error_of("add_share"), "这个文件夹已授权过");
  picks_.push_back("/w/Docs");
  EXPECT_EQ(error_of("add_share"), "这个文件夹已授权过");
  picks_.push_back(std::string("/w/caf\xE9"));  // Latin-1 bytes in a UTF-8 world
  EXPECT_EQ(error_of("add_share"), "这个文件夹的路径里有认不出的字符，授权不了");
  // One comparison covers the cancel and the three refusals above, so none of them may write.
  EXPECT_EQ(config_text(), before);
  // A cancel reads nothing: it answers even without a file.
  std::filesystem::remove(config_path());
  picks_.push_back(std::nullopt);
  EXPECT_EQ((*call("add_share"))["canceled"], true);
}

// Stored names are compared after trimming, so `A` and ` A ` are one name to both commands and a
// change applies to every match. `B` shows that others are left alone.
TEST_F(SettingsCommandsTest, SameTrimmedNamesAreAllRemovedOrChanged) {
  write_config(
      "[[fs_shares]]\nname = \"A\"\npath = \"/a1\"\nmode = \"rw\"\n"
      "[[fs_shares]]\nname = \" A \"\npath = \"/a2\"\nmode = \"rw\"\n"
      "[[fs_shares]]\nname = \"B\"\npath = \"/b\"\nmode = \"rw\"\n");
  ASSERT_TRUE(call("set_mode", {{"name", "A"}, {"mode", "ro"}}).ok());
  auto shares = stored_shares();
  EXPECT_EQ(shares[0].mode, "ro");
  EXPECT_EQ(shares[1].mode, "ro");
  EXPECT_EQ(shares[2].mode, "rw");
  ASSERT_TRUE(call("remove_share", {{"name", " A"}}).ok());
  shares = stored_shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].name, "B");
}

// Counts the side effects of the switches: the agent switch has none, browser on asks for a
// warm-up, browser off asks for a sweep. Repeating the same value asks again.
TEST_F(SettingsCommandsTest, BrowserSwitchWarmsUpOrSweepsOnItsOwnThread) {
  ASSERT_TRUE(call("set_node_switch", {{"kind", "agent"}, {"on", false}}).ok());
  ASSERT_TRUE(call("set_node_switch", {{"kind", "agent"}, {"on", true}}).ok());
  EXPECT_EQ(warmups_->load(), 0);
  ASSERT_TRUE(call("set_node_switch", {{"kind", "browser"}, {"on", true}}).ok());
  ASSERT_TRUE(call("set_node_switch", {{"kind", "browser"}, {"on", true}}).ok());
  EXPECT_EQ(warmups_->load(), 2);  // the warm-up itself starts at most once per process
  EXPECT_TRUE(sweeps_->all().empty());

  ASSERT_TRUE(call("set_node_switch", {{"kind", "browser"}, {"on", false}}).ok());
  EXPECT_EQ(last_log_line(), "节点开关切换: browser → false");
  ASSERT_TRUE(call("set_node_switch", {{"kind", "browser"}, {"on", false}}).ok());
  // The sweeps run on another thread and may come after the answer, so the list is read only once
  // both have arrived or 10 s have passed.
  ASSERT_TRUE(sweeps_->wait_for(2, 10s));
  const auto sweeps = sweeps_->all();
  EXPECT_EQ(sweeps.size(), 2u);
  for (const auto& s : sweeps) {
    EXPECT_TRUE(s.kill_all);
    EXPECT_NE(s.thread, std::this_thread::get_id());
  }
}

// A pairing written beside the settings commands is never lost, nor is a change.
TEST_F(SettingsCommandsTest, PairingsAndSettingsInALoopLoseNothing) {
  // Both are atomic because the pairing thread and the test thread use them at the same time.
  std::atomic<bool> stop{false};
  std::atomic<int> pairings{0};
  std::thread pairer([&] {
    while (!stop) {
      // The number is raised before the write, and `stop` is looked at only between writes. After
      // the join the counter therefore names the last token written.
      const int n = ++pairings;
      ASSERT_TRUE(node::save_pairing(config_path(), node::ServerCfg{"", "tok-" + std::to_string(n), "pc-" + std::to_string(n)}));
    }
  });
  for (int i = 0; i < 30; ++i) {
    // The last path part becomes the share name, so `/loop/7` is found as `7` by the next call.
    picks_.push_back("/loop/" + std::to_string(i));
    ASSERT_TRUE(call("add_share").ok());
    ASSERT_TRUE(call("set_mode", {{"name", std::to_string(i)}, {"mode", "ro"}}).ok());
    // The last round has i = 29, which is odd, so the mode must end as `full`.
    ASSERT_TRUE(call("set_node_mode", {{"mode", i % 2 ? "full" : "default"}}).ok());
  }
  stop = true;
  // Joined before the file is read; otherwise one more pairing could land between the read and the
  // counter check.
  pairer.join();
  auto cfg = node::read_config_file(config_path());
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->server.token, "tok-" + std::to_string(pairings.load()));
  // Three shares from the starting config plus 30 added ones. New shares are appended, so share
  // `i` sits at index 3 + i.
  EXPECT_EQ(cfg->fs_shares.size(), 33u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(cfg->fs_shares[3 + i].mode, "ro") << i;
  EXPECT_EQ(cfg->node.mode, "full");
}

}  // namespace
}  // namespace pellix::shell::bridge
