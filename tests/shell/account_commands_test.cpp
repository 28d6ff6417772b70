// The accounts commands through the bridge over the process's account store.
#include <gtest/gtest.h>

#include "src/proxy/account_store.hpp"
#include "tests/shell/bridge_fixture.hpp"

namespace pellix::shell::bridge {
namespace {

// The store is loaded once per process, as the set-up does.
const std::filesystem::path& store_dir() {
  static testing::TempDir dir("pellix-accounts-");
  return dir.path();
}

class AccountCommandsTest : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    proxy::load_accounts(store_dir());
    for (const auto& a : proxy::accounts_store()) proxy::account_store().remove(a.id);
  }
  std::string file_text() const { return read_file(store_dir() / "accounts.json").value_or("(missing)"); }
};

TEST(AccountCommandsBeforeLoadTest, ListIsEmptyAndRemoveChangesNothing) {
  if (proxy::account_store().loaded()) GTEST_SKIP() << "the store of this process is loaded already";
  EXPECT_EQ(accounts_list(), Json::array());
  auto r = accounts_remove([] { return Status{}; }, "douyin:main");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::array());
}

TEST_F(AccountCommandsTest, RemoveEdgeLines) {
  proxy::account_store().record_ok("douyin:main", "douyin", "小周", "https://p.example/a.png");
  for (const char* id : {"Douyin:main", "DOUYIN:main", "kuaishou:main", "douyin", " douyin:main"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(error_of("accounts_remove", {{"id", id}}), "这个平台的登录态还没接进桌面，暂时只能在手机上看");
  }
  EXPECT_EQ(resets_, 0);

  // Not stored: the profile still goes and the store is saved.
  std::filesystem::remove(store_dir() / "accounts.json");
  auto unchanged = call("accounts_remove", {{"id", "douyin:other"}});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(resets_, 1);
  EXPECT_EQ(*unchanged, *call("accounts_list"));
  EXPECT_EQ(unchanged->size(), 1u);
  EXPECT_EQ(proxy::parse_accounts_file(file_text())->size(), 1u);

  reset_result_ = fail("浏览器还开着这个登录档");
  EXPECT_EQ(error_of("accounts_remove", {{"id", "douyin:main"}}), "浏览器还开着这个登录档");
  EXPECT_EQ(call("accounts_list")->size(), 1u);

  reset_result_ = {};
  auto removed = call("accounts_remove", {{"id", "douyin:main"}});
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, Json::array());
  EXPECT_EQ(file_text(), "[]");
}

TEST_F(AccountCommandsTest, LoginAnswersKeysAndTheAccountShowsInTheList) {
  EXPECT_EQ(*call("accounts_list"), Json::array());
  login_ = [] {
    proxy::account_store().record_ok("douyin:main", "douyin", "小周", "https://p.example/a.png");
    return Result<Json>(Json{{"ok", true}, {"keys", 7}});
  };
  EXPECT_EQ(*call("douyin_login_start"), (Json{{"ok", true}, {"keys", 7}}));
  auto list = call("accounts_list");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["id"], "douyin:main");
  EXPECT_EQ((*list)[0]["status"], "ok");
  EXPECT_EQ((*list)[0]["note"], "");
  EXPECT_TRUE((*list)[0]["added_at"].is_number_integer());
  EXPECT_EQ((*list)[0].size(), 9u);

  login_ = [] { return Result<Json>(fail("上一次扫码还没收尾（浏览器可能刚被关掉），过几秒再点一次")); };
  EXPECT_EQ(error_of("douyin_login_start"), "上一次扫码还没收尾（浏览器可能刚被关掉），过几秒再点一次");
  login_ = []() -> Result<Json> { throw std::runtime_error("browser runtime gone"); };
  EXPECT_EQ(error_of("douyin_login_start"), "扫码线程挂了: browser runtime gone");
}

}  // namespace
}  // namespace pellix::shell::bridge
