#include "src/proxy/account_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/base/files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::proxy {
namespace {

using testing::write_test_file;

constexpr std::string_view kOneAccount =
    "[\n"
    "  {\n"
    "    \"id\": \"douyin:main\",\n"
    "    \"platform\": \"douyin\",\n"
    "    \"nickname\": \"小周\",\n"
    "    \"avatar_url\": \"https://p.example/a.png\",\n"
    "    \"status\": \"ok\",\n"
    "    \"note\": \"\",\n"
    "    \"last_ok_at\": 1000,\n"
    "    \"last_check_at\": 1000,\n"
    "    \"added_at\": 1000\n"
    "  }\n"
    "]";

class AccountStoreTest : public ::testing::Test {
 protected:
  std::string file_text() const { return read_file(dir_ / "accounts.json").value_or("(missing)"); }
  AccountStore& loaded() {
    store_.load(dir_.path());
    return store_;
  }
  testing::TempDir dir_;
  std::int64_t now_ = 1000;
  AccountStore store_{[this] { return now_; }};
};

TEST_F(AccountStoreTest, WritesFieldOrderAndEmptyList) {
  EXPECT_EQ(accounts_file_text({}), "[]");
  loaded().record_ok("douyin:main", "douyin", "小周", "https://p.example/a.png");
  EXPECT_EQ(file_text(), kOneAccount);
  EXPECT_EQ(store_.remove("douyin:main").size(), 0u);
  EXPECT_EQ(file_text(), "[]");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts.json.tmp"));
}

TEST_F(AccountStoreTest, NothingChangesBeforeLoad) {
  store_.record_ok("douyin:main", "douyin", "n", "a");
  store_.record_check("douyin:main", false, "x", 1);
  EXPECT_TRUE(store_.remove("douyin:main").empty());
  EXPECT_TRUE(store_.list().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts.json"));
}

TEST_F(AccountStoreTest, FilesThatLoadAndFilesThatEmptyTheList) {
  const std::string good_head =
      R"([{"id":"douyin:main","platform":"douyin","nickname":"n","avatar_url":"a","status":"ok","note":"")";
  struct Case {
    std::string name;
    std::string text;
    std::size_t accounts;
  };
  const std::vector<Case> cases = {
      {"no optional times", good_head + R"(,"added_at":5}])", 1},
      {"null times and an extra key", good_head + R"(,"last_ok_at":null,"last_check_at":null,"added_at":5,"x":1}])", 1},
      {"negative time", good_head + R"(,"added_at":-5}])", 1},
      {"unknown status", R"([{"id":"a","platform":"p","nickname":"n","avatar_url":"a","status":"gone","note":"","added_at":5}])", 0},
      {"missing note", R"([{"id":"a","platform":"p","nickname":"n","avatar_url":"a","status":"ok","added_at":5}])", 0},
      {"missing added_at", good_head + "}]", 0},
      {"duplicate key", good_head + R"(,"note":"again","added_at":5}])", 0},
      {"float time", good_head + R"(,"added_at":5.0}])", 0},
      {"time over 64 bits", good_head + R"(,"added_at":18446744073709551616}])", 0},
      {"time over signed 64 bits", good_head + R"(,"added_at":9223372036854775808}])", 0},
      {"text time", good_head + R"(,"added_at":"5"}])", 0},
      {"number nickname", R"([{"id":"a","platform":"p","nickname":1,"avatar_url":"a","status":"ok","note":"","added_at":5}])", 0},
      {"root object", R"({"id":"a"})", 0},
      {"not JSON", "[{", 0},
      {"element not an object", "[1]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_accounts_file(c.text);
    EXPECT_EQ(parsed ? parsed->size() : 0u, c.accounts);
    if (c.accounts == 0) EXPECT_FALSE(parsed.has_value());
  }
}

TEST_F(AccountStoreTest, MissingTimesWriteBackAsNullAndExtraKeysGo) {
  write_test_file(dir_ / "accounts.json",
                  R"([{"id":"douyin:main","platform":"douyin","nickname":"n","avatar_url":"a","status":"expiring",)"
                  R"("note":"late","added_at":7,"extra":true}])");
  loaded();
  ASSERT_EQ(store_.list().size(), 1u);
  EXPECT_FALSE(store_.list()[0].last_ok_at.has_value());
  store_.record_check("other:x", true, "", 0);  // no such account: the file is rewritten, nothing added
  EXPECT_EQ(file_text(),
            "[\n  {\n    \"id\": \"douyin:main\",\n    \"platform\": \"douyin\",\n    \"nickname\": \"n\",\n"
            "    \"avatar_url\": \"a\",\n    \"status\": \"expiring\",\n    \"note\": \"late\",\n"
            "    \"last_ok_at\": null,\n    \"last_check_at\": null,\n    \"added_at\": 7\n  }\n]");
}

TEST_F(AccountStoreTest, BrokenFileStartsEmptyAndTheNextLoginOverwritesIt) {
  write_test_file(dir_ / "accounts.json",
                  R"([{"id":"a","platform":"p","nickname":"n","avatar_url":"a","status":"gone","note":"","added_at":5}])");
  loaded();
  EXPECT_TRUE(store_.list().empty());
  store_.record_ok("douyin:main", "douyin", "小周", "https://p.example/a.png");
  EXPECT_EQ(file_text(), kOneAccount);
}

TEST_F(AccountStoreTest, LoginKeepsAddedAtAndPlatform) {
  loaded().record_ok("douyin:main", "douyin", "old", "old.png");
  now_ = 2000;
  store_.record_ok("douyin:main", "other", "", "");
  const Account a = store_.list().at(0);
  EXPECT_EQ(a.platform, "douyin");
  EXPECT_EQ(a.added_at, 1000);
  EXPECT_EQ(a.nickname, "");
  EXPECT_EQ(a.avatar_url, "");
  EXPECT_EQ(a.last_ok_at, 2000);
  EXPECT_EQ(a.last_check_at, 2000);
}

TEST_F(AccountStoreTest, CheckSequence) {
  loaded().record_ok("douyin:main", "douyin", "n", "a");
  struct Step {
    bool ok;
    std::string note;
    std::uint32_t failures;
    AcctStatus status;
    std::string expect_note;
    std::int64_t last_ok;
  };
  const std::vector<Step> steps = {
      {false, "cookie old", 1, AcctStatus::Expiring, "cookie old", 1000},
      {false, "again", 2, AcctStatus::Expiring, "again", 1000},
      {false, "third", 3, AcctStatus::Dead, "third", 1000},
      {false, "fourth", 1, AcctStatus::Dead, "third", 1000},
      {true, "ignored", 0, AcctStatus::Ok, "", 0},
      {false, "straight", 3, AcctStatus::Dead, "straight", 0},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    now_ = 2000 + static_cast<std::int64_t>(i);
    const Step& s = steps[i];
    store_.record_check("douyin:main", s.ok, s.note, s.failures);
    const Account a = store_.list().at(0);
    EXPECT_EQ(a.status, s.status);
    EXPECT_EQ(a.note, s.expect_note);
    EXPECT_EQ(a.last_check_at, now_);
    if (s.last_ok) EXPECT_EQ(a.last_ok_at, s.last_ok);
    auto on_disk = parse_accounts_file(file_text());
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(*on_disk, store_.list());
  }
  EXPECT_EQ(store_.list().at(0).last_ok_at, 2004);
}

TEST_F(AccountStoreTest, SecondLoadHasNoEffect) {
  loaded().record_ok("douyin:main", "douyin", "n", "a");
  testing::TempDir other;
  store_.load(other.path());
  store_.record_ok("douyin:b", "douyin", "n", "a");
  EXPECT_FALSE(std::filesystem::exists(other / "accounts.json"));
  EXPECT_EQ(parse_accounts_file(file_text())->size(), 2u);
}

TEST_F(AccountStoreTest, FailedWriteKeepsTheFileAndTheChangeInMemory) {
  loaded().record_ok("douyin:main", "douyin", "n", "a");
  const std::string before = file_text();
  std::filesystem::create_directory(dir_ / "accounts.json.tmp");  // the temp file cannot be made
  write_test_file(dir_ / "accounts.json.tmp" / "x", "x");
  store_.record_ok("douyin:b", "douyin", "n", "a");
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(store_.list().size(), 2u);
}

TEST_F(AccountStoreTest, RecordersAndRemoverNeverLeaveAPartialFile) {
  loaded();
  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = read_file(dir_ / "accounts.json");
      if (text && !parse_accounts_file(*text)) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string id = "douyin:" + std::to_string(t) + "-" + std::to_string(i % 5);
        store_.record_ok(id, "douyin", "n", "a");
        store_.record_check(id, i % 2 == 0, "x", static_cast<std::uint32_t>(i % 4));
      }
    });
  }
  for (int i = 0; i < 40; ++i) store_.remove("douyin:1-" + std::to_string(i % 5));
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(*parse_accounts_file(file_text()), store_.list());
}

}  // namespace
}  // namespace pellix::proxy
