#include "src/platform/credential_store.hpp"

#include <gtest/gtest.h>

#include "tests/platform/keyring_session.hpp"

namespace pellix::platform {
namespace {

constexpr const char* kService = "com.orvane.pellix";

std::string units(std::size_t n) { return std::string(n, 'a'); }

// The same behaviour is asked of the system store and of the memory store.
void exercise(CredentialStore& store) {
  EXPECT_FALSE(store.get("never_set").value().has_value());
  EXPECT_TRUE(store.del("never_set").ok());

  const std::string value = "r\xF0\x9F\x98\x80-token-中";  // non-BMP value
  ASSERT_TRUE(store.set("refresh_token", value).ok());
  EXPECT_EQ(store.get("refresh_token").value(), value);
  ASSERT_TRUE(store.set("refresh_token", "second").ok());
  EXPECT_EQ(store.get("refresh_token").value(), "second");

  // 1280 UTF-16 units fit; 1281 are refused and the stored secret stays.
  ASSERT_TRUE(store.set("pellix.llm.key.p1", units(1280)).ok());
  EXPECT_FALSE(store.set("pellix.llm.key.p1", units(1281)).ok());
  EXPECT_EQ(store.get("pellix.llm.key.p1").value(), units(1280));
  // A non-BMP character counts two units.
  EXPECT_FALSE(store.set("pellix.llm.key.p1", units(1279) + "\xF0\x9F\x98\x80").ok());

  EXPECT_FALSE(store.set(std::string(514, 'k'), "v").ok());
  EXPECT_TRUE(store.set(std::string(513, 'k'), "v").ok());

  ASSERT_TRUE(store.del("refresh_token").ok());
  EXPECT_FALSE(store.get("refresh_token").value().has_value());
}

TEST(CredentialStore, MemoryStore) {
  auto store = make_memory_credential_store(kService);
  exercise(*store);
}

TEST(CredentialStore, SystemStoreOnSecretService) {
  pellix::testing::KeyringSession session;
  ASSERT_TRUE(session.ready()) << "no D-Bus session with gnome-keyring";
  auto store = make_system_credential_store(kService);
  exercise(*store);
  // Another service's entries are separate.
  auto other = make_system_credential_store("org.example.other");
  ASSERT_TRUE(store->set("shared", "mine").ok());
  EXPECT_FALSE(other->get("shared").value().has_value());
}

}  // namespace
}  // namespace pellix::platform
