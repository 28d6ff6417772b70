#include "src/node/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/node/config_file_lock.hpp"
#include "src/node/config_toml.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

using pellix::testing::write_test_file;

std::string read_text(const fs::path& p) { return read_file(p).value(); }

mode_t file_mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Puts the file's modification time back, as a rewrite within one clock tick would.
void set_mtime(const fs::path& p, const struct timespec& t) {
  const struct timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct timespec get_mtime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mtim;
}

RawCfg paired_cfg() {
  RawCfg cfg;
  cfg.server = {.base_url = "https://cloud.example", .token = "tok-1", .name = "pc-01"};
  cfg.ulvedi.dir = "C:\\collector";
  cfg.node = {.mode = "full", .agent_tasks = false, .browser_tasks = true};
  cfg.fs_shares = {{.name = "docs", .path = "D:\\docs", .mode = "rw"}, {.name = "pics", .path = "/p", .mode = "ro"}};
  return cfg;
}

TEST(ConfigDecode, DefaultsAndKnownShapes) {
  struct Case {
    const char* name;
    const char* text;
    RawCfg want;
  };
  RawCfg only_full;
  only_full.node.mode = "full";
  RawCfg inline_server;
  inline_server.server = {.base_url = "", .token = "t", .name = "n"};
  RawCfg shares;
  shares.fs_shares = {{.name = "a", .path = "", .mode = ""}, {.name = "b", .path = "/b", .mode = "rw"}};
  const Case cases[] = {
      {"empty file is the default", "", RawCfg{}},
      {"only node.mode", "[node]\nmode = \"full\"\n", only_full},
      {"unknown keys everywhere are skipped",
       "extra = 1\n[node]\nmode = \"full\"\nfoo = [1, 2]\n[other]\nx = true\n", only_full},
      {"inline table", "server = { token = \"t\", name = \"n\", zzz = 3 }\n", inline_server},
      {"shares in file order, missing keys empty",
       "[[fs_shares]]\nname = \"a\"\nunknown = 5\n[[fs_shares]]\nname = \"b\"\npath = \"/b\"\nmode = \"rw\"\n", shares},
      {"inline array of shares", "fs_shares = [{name = \"a\"}, {name = \"b\", path = \"/b\", mode = \"rw\"}]\n", shares},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode_config_text(c.text);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ConfigDecode, OneWrongValueRefusesTheWholeFile) {
  struct Case {
    const char* text;
    const char* must_mention;
  };
  const Case cases[] = {
      {"[server]\ntoken = \"t\"\n[node]\nagent_tasks = \"yes\"\n", "node.agent_tasks"},
      {"[node]\nbrowser_tasks = 1\n", "a boolean"},
      {"[node]\nmode = true\n", "a string"},
      {"server = \"https://x\"\n", "struct ServerCfg"},
      {"ulvedi = 3\n", "struct UlvediCfg"},
      {"node = [1]\n", "struct NodeCfg"},
      {"fs_shares = \"none\"\n", "fs_shares"},
      {"fs_shares = [1]\n", "struct FsShare"},
      {"[[fs_shares]]\nname = \"ok\"\n[[fs_shares]]\nname = 7\n", "fs_shares.name"},
      {"[server]\nname = 2024-01-01\n", "server.name"},
      {"[server]\ntoken = \"a\"\ntoken = \"b\"\n", "line"},
      {"[server\n", "line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decode_config_text(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find(c.must_mention), std::string::npos) << got.error();
  }
  auto bad = decode_config_text("[node]\nagent_tasks = \"yes\"\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("line 2"), std::string::npos) << bad.error();
}

TEST(ConfigDecode, BadInputDoesNotCrash) {
  const std::string deep_array = "x = " + std::string(20000, '[') + std::string(20000, ']') + "\n";
  std::string deep_table = "x = ";
  for (int i = 0; i < 5000; ++i) deep_table += "{a = ";
  deep_table += "1" + std::string(5000, '}') + "\n";
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  for (const std::string& text : {deep_array, deep_table, noise, std::string("\0\0[server]", 11)}) {
    auto got = decode_config_text(text);
    EXPECT_FALSE(got.ok());
  }
}

TEST(ConfigEncode, FixedLayoutByteForByte) {
  EXPECT_EQ(encode_config(paired_cfg()),
            "[server]\n"
            "base_url = \"https://cloud.example\"\n"
            "token = \"tok-1\"\n"
            "name = \"pc-01\"\n"
            "\n"
            "[ulvedi]\n"
            "dir = 'C:\\collector'\n"
            "\n"
            "[node]\n"
            "mode = \"full\"\n"
            "agent_tasks = false\n"
            "browser_tasks = true\n"
            "\n"
            "[[fs_shares]]\n"
            "name = \"docs\"\n"
            "path = 'D:\\docs'\n"
            "mode = \"rw\"\n"
            "\n"
            "[[fs_shares]]\n"
            "name = \"pics\"\n"
            "path = \"/p\"\n"
            "mode = \"ro\"\n");
  EXPECT_EQ(encode_config(RawCfg{}),
            "fs_shares = []\n"
            "\n"
            "[server]\n"
            "base_url = \"\"\n"
            "token = \"\"\n"
            "name = \"\"\n"
            "\n"
            "[ulvedi]\n"
            "dir = \"\"\n"
            "\n"
            "[node]\n"
            "mode = \"\"\n"
            "agent_tasks = true\n"
            "browser_tasks = false\n");
}

TEST(ConfigEncode, EveryTextReadsBackEqual) {
  const char* texts[] = {
      "C:\\Users\\me",          "C:\\it's here",  "quote \" inside", "back\\slash and \"quote\"",
      "line\nbreak",            "tab\there",      "C:\\tab\there",   "bell\x07 del\x7f",
      "C:\\ctl\x01",            "中文 路径：全角", "",               "trailing\\",
      "'single'",               "\\\\server\\share\\'x'",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    RawCfg cfg;
    cfg.ulvedi.dir = text;
    cfg.fs_shares = {{.name = text, .path = text, .mode = text}};
    auto back = decode_config_text(encode_config(cfg));
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << encode_config(cfg);
    EXPECT_EQ(*back, cfg);
  }
  EXPECT_EQ(toml_string("C:\\a"), "'C:\\a'");
  EXPECT_EQ(toml_string("plain"), "\"plain\"");
}

class ConfigStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "home-node.toml"; }
  pellix::testing::TempDir dir_;
};

TEST_F(ConfigStoreTest, UnchangedFileIsNotParsedAgain) {
  write_test_file(file(), "[server]\ntoken = \"t\"\n");
  ConfigStore store(file());
  ASSERT_TRUE(load_config(store).ok());
  ASSERT_TRUE(load_config(store).ok());
  EXPECT_EQ(store.parse_count(), 1u);
  EXPECT_EQ(cached_config(store).server.token, "t");
}

TEST_F(ConfigStoreTest, SameModificationTimeKeepsTheCache) {
  write_test_file(file(), "[server]\ntoken = \"old\"\n");
  const auto t = get_mtime(file());
  ConfigStore store(file());
  ASSERT_TRUE(load_config(store).ok());
  write_test_file(file(), "[server]\ntoken = \"new\"\n");
  set_mtime(file(), t);
  EXPECT_EQ(load_config(store)->server.token, "old");
  struct timespec later = t;
  later.tv_sec += 5;
  set_mtime(file(), later);
  EXPECT_EQ(load_config(store)->server.token, "new");
  EXPECT_EQ(store.parse_count(), 2u);
}

TEST_F(ConfigStoreTest, FailuresLeaveTheCache) {
  write_test_file(file(), "[server]\ntoken = \"t\"\n");
  ConfigStore store(file());
  EXPECT_EQ(cached_config(store), RawCfg{});
  ASSERT_TRUE(load_config(store).ok());

  write_test_file(file(), "[node]\nagent_tasks = \"yes\"\n");
  struct timespec later = get_mtime(file());
  later.tv_sec += 5;
  set_mtime(file(), later);
  EXPECT_FALSE(load_config(store).ok());
  EXPECT_EQ(cached_config(store).server.token, "t");

  fs::remove(file());
  auto gone = load_config(store);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(cached_config(store).server.token, "t");

  auto with_text = load_config_text_err(store);
  ASSERT_FALSE(with_text.ok());
  EXPECT_EQ(with_text.error(), "配置读不了: No such file or directory (os error 2)");
  EXPECT_FALSE(full_control_on(store));
  EXPECT_FALSE(browser_tasks_on(store));
  EXPECT_TRUE(load_config_or_default(store).empty());
}

TEST_F(ConfigStoreTest, StoreThenLoadReadsNothingAndOtherStoresSeeIt) {
  ConfigStore a(file());
  ConfigStore b(file());
  write_test_file(file(), "# hand-written\n[node]\nmode = \"default\"\nunknown = 1\n");
  struct timespec old = get_mtime(file());
  old.tv_sec -= 10;
  set_mtime(file(), old);
  ASSERT_TRUE(load_config(b).ok());

  auto cfg = load_config(a).value();
  cfg.node.mode = "full";
  ASSERT_TRUE(store_config(a, cfg).ok());
  const auto parses = a.parse_count();
  EXPECT_EQ(load_config(a)->node.mode, "full");
  EXPECT_EQ(a.parse_count(), parses);
  EXPECT_TRUE(full_control_on(b));
  EXPECT_EQ(read_text(file()).find("unknown"), std::string::npos);
  EXPECT_EQ(read_text(file()).find('#'), std::string::npos);
  EXPECT_EQ(file_mode(file()), 0600u);
}

TEST_F(ConfigStoreTest, StoreKeepsTheTokenOfAPairingMadeMeanwhile) {
  ConfigStore settings(file());
  write_test_file(file(), "[node]\nmode = \"default\"\n");
  auto stale = load_config(settings).value();
  ASSERT_TRUE(save_pairing(file(), {.base_url = "https://c", .token = "fresh", .name = "pc"}).ok());
  stale.node.browser_tasks = true;
  ASSERT_TRUE(store_config(settings, stale).ok());
  auto now = read_config_file(file()).value();
  EXPECT_EQ(now.server.token, "fresh");
  EXPECT_TRUE(now.node.browser_tasks);
  EXPECT_EQ(cached_config(settings).server.token, "fresh");
}

TEST_F(ConfigStoreTest, StoreReplacesTheTargetOfASymlink) {
  const fs::path real = dir_ / "real.toml";
  write_test_file(real, "");
  fs::create_symlink(real, file());
  ConfigStore store(file());
  ASSERT_TRUE(store_config(store, paired_cfg()).ok());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_config_file(real)->node.mode, "full");
}

TEST_F(ConfigStoreTest, StoreIntoMissingFolderFailsWithOsText) {
  ConfigStore store(dir_ / "no" / "home-node.toml");
  auto s = store_config(store, paired_cfg());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(cached_config(store), RawCfg{});
}

TEST_F(ConfigStoreTest, ControlAndSwitchReaders) {
  struct Case {
    const char* mode;
    bool full;
  };
  const Case cases[] = {{"full", true}, {"Full", false}, {" full", false}, {"default", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ConfigStore store(file());
    RawCfg cfg;
    cfg.node.mode = c.mode;
    write_test_file(file(), encode_config(cfg));
    EXPECT_EQ(full_control_on(store), c.full);
    EXPECT_FALSE(browser_tasks_on(store));
  }
}

TEST(ConfigShares, Cleaning) {
  const std::vector<FsShare> in = {
      {.name = " docs ", .path = " D:\\docs\t", .mode = "RW"},
      {.name = "", .path = "/x", .mode = "rw"},
      {.name = "blank path", .path = " \u3000", .mode = "rw"},
      {.name = "w", .path = "/w", .mode = "rw"},
      {.name = "s", .path = "/s", .mode = " rw"},
      {.name = "w", .path = "/w2", .mode = ""},
  };
  const std::vector<FsShare> want = {
      {.name = "docs", .path = "D:\\docs", .mode = "ro"},
      {.name = "w", .path = "/w", .mode = "rw"},
      {.name = "s", .path = "/s", .mode = "ro"},
      {.name = "w", .path = "/w2", .mode = "ro"},
  };
  EXPECT_EQ(clean_shares(in), want);
}

TEST(ConfigPath, EnvironmentOverride) {
  pellix::testing::ScopedEnv env;
  env.unset("HOME_NODE_CONFIG");
  EXPECT_EQ(node_config_path("/data"), fs::path("/data/home-node.toml"));
  env.set("HOME_NODE_CONFIG", "/elsewhere/x.toml");
  EXPECT_EQ(node_config_path("/data"), fs::path("/elsewhere/x.toml"));
  env.set("HOME_NODE_CONFIG", "");
  EXPECT_EQ(node_config_path("/data"), fs::path());
  ConfigStore store(node_config_path("/data"));
  EXPECT_FALSE(load_config(store).ok());
}

class SavePairingTest : public ConfigStoreTest {};

TEST_F(SavePairingTest, SameNameIsRefusedAndFileUntouched) {
  const std::string text = "[server]\ntoken = \"t\"\nname = \" pc-01 \"\n# keep me\n";
  write_test_file(file(), text);
  auto s = save_pairing(file(), {.base_url = "https://c", .token = "new", .name = "pc-01"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "配置已存在: " + file().string() + "（不动它）");
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(SavePairingTest, OnlyTheServerSectionChanges) {
  struct Case {
    const char* name;
    ServerCfg before;
  };
  const Case cases[] = {
      {"another name", {.base_url = "https://old", .token = "t", .name = "other"}},
      {"blank token", {.base_url = "https://old", .token = "  ", .name = "pc-01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawCfg before = paired_cfg();
    before.server = c.before;
    write_test_file(file(), encode_config(before));
    ASSERT_TRUE(save_pairing(file(), {.base_url = "https://new/ ", .token = " tok ", .name = " pc-01 "}).ok());
    RawCfg want = paired_cfg();
    want.server = {.base_url = "https://new/ ", .token = "tok", .name = "pc-01"};
    EXPECT_EQ(read_config_file(file()).value(), want);
  }
}

TEST_F(SavePairingTest, UnreadableFileIsReplacedByDefaultsPlusIdentity) {
  write_test_file(file(), "[server\ntoken = 'x'\n[[fs_shares]]\nname = \"gone\"\n");
  ASSERT_TRUE(save_pairing(file(), {.base_url = "https://c", .token = "t", .name = "n"}).ok());
  RawCfg want;
  want.server = {.base_url = "https://c", .token = "t", .name = "n"};
  EXPECT_EQ(read_config_file(file()).value(), want);
}

TEST_F(SavePairingTest, CreatesFolderChainPrivately) {
  const fs::path deep = dir_ / "a" / "b" / "home-node.toml";
  ASSERT_TRUE(save_pairing(deep, {.base_url = "https://c", .token = "t", .name = "n"}).ok());
  auto cfg = read_config_file(deep).value();
  EXPECT_TRUE(cfg.node.agent_tasks);
  EXPECT_FALSE(cfg.node.browser_tasks);
  EXPECT_EQ(file_mode(deep), 0600u);
  EXPECT_EQ(file_mode(dir_ / "a"), 0700u);
  EXPECT_EQ(file_mode(dir_ / "a" / "b"), 0700u);
}

// A reader of the file, in any store, never meets a half-written or empty
// file while another thread keeps replacing it.
TEST_F(ConfigStoreTest, ConcurrentReadersNeverSeePartialConfig) {
  RawCfg cfg = paired_cfg();
  for (int i = 0; i < 200; ++i) cfg.fs_shares.push_back({.name = "s" + std::to_string(i), .path = "/p", .mode = "rw"});
  ConfigStore writer(file());
  ASSERT_TRUE(store_config(writer, cfg).ok());

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        ConfigStore fresh(file());
        auto got = load_config(fresh);
        if (!got.ok() || got->server.token != "tok-1" || got->fs_shares.size() < 202) ++bad;
      }
    });
  }
  for (int i = 0; i < 100; ++i) {
    cfg.node.browser_tasks = (i % 2) == 0;
    ASSERT_TRUE(store_config(writer, cfg).ok());
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(ConfigStoreTest, FileLockIsReentrantAndSerialises) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      with_config_file_lock(dir_ / "." / "home-node.toml", [&] {
        if (inside.fetch_add(1) != 0) ++overlaps;
        with_config_file_lock(file(), [] {});
        inside.fetch_sub(1);
      });
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace pellix::node
