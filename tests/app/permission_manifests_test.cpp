/*
 * Checks the permission table as a whole and then samples of it: which manifests exist, how many
 * commands each one covers, and a few ids, default sets and scopes. Every test reads the same
 * table through permission_manifests() and changes nothing. The totals of the first two tests
 * depend on each other, so adding or removing a command means updating both.
 */
#include "src/app/permission_manifests.hpp"

#include <gtest/gtest.h>

namespace pellix::app {
namespace {

TEST(PermissionManifestsTest, FifteenManifestsWith439Permissions) {
  const auto& all = permission_manifests();
  std::vector<std::string> keys;
  std::size_t perms = 0;
  for (const auto& [k, m] : all) {
    keys.push_back(k);
    perms += m.permissions.size();
    EXPECT_TRUE(m.sets.empty()) << k;
    SCOPED_TRACE(k);
    // The application's own manifest is the one without a default set.
    EXPECT_EQ(m.default_set.has_value(), k != kAppManifestKey);
    if (m.default_set) {
      EXPECT_EQ(m.default_set->identifier, "default");
    }
    // The map key repeats the identifier inside the entry, so a lookup by key and the entry it
    // finds agree on the name.
    for (const auto& [id, p] : m.permissions) EXPECT_EQ(id, p.identifier);
  }
  // Compares the iteration order as well as the names; an underscore sorts before lower-case
  // letters, which puts the application's key first.
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "autostart", "core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                            "core:window", "notification", "opener", "updater"}));
  EXPECT_EQ(perms, 439u);
}

TEST(PermissionManifestsTest, CommandCountsPerManifest) {
  const std::map<std::string, std::size_t> commands = {
      {"__app-acl__", 27}, {"autostart", 3}, {"core", 0},        {"core:app", 16},   {"core:event", 4},
      {"core:image", 5},   {"core:menu", 22}, {"core:path", 8},  {"core:resources", 1}, {"core:tray", 12},
      {"core:webview", 18}, {"core:window", 79}, {"notification", 17}, {"opener", 3}, {"updater", 4}};
  // The counts add up to 219 commands. One allow and one deny permission for each makes 438, and
  // the opener's URL permission, which names no command, brings the total to the 439 expected
  // above.
  for (const auto& [key, n] : commands) {
    SCOPED_TRACE(key);
    const Manifest& m = permission_manifests().at(key);
    std::size_t allows = 0, denies = 0;
    for (const auto& [id, p] : m.permissions) {
      allows += p.allow.size();
      denies += p.deny.size();
      // A permission allows one command, denies one command or names none; it doesn't mix the two.
      EXPECT_LE(p.allow.size() + p.deny.size(), 1u);
    }
    EXPECT_EQ(allows, n);
    EXPECT_EQ(denies, n);
  }
}

TEST(PermissionManifestsTest, TheTwoUnderscoredDenyIds) {
  const Manifest& m = permission_manifests().at(kAppManifestKey);
  for (const char* c : {"open_project_dir", "read_screen_image"}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(m.permissions.count(std::string("deny-") + c), 1u);
    // The id built by the helper differs from the one stored here, so a deny entry for these two
    // commands can't be looked up through deny_permission_id(). The allow side does follow its
    // helper.
    EXPECT_EQ(m.permissions.count(deny_permission_id(c)), 0u);
    EXPECT_EQ(m.permissions.at(allow_permission_id(c)).allow, std::vector<std::string>{c});
  }
  EXPECT_EQ(m.permissions.count("allow-land-check"), 0u);
  EXPECT_EQ(m.permissions.at("deny-get-state").deny, std::vector<std::string>{"get_state"});
}

TEST(PermissionManifestsTest, DefaultSetsAndTheOpenerScope) {
  const auto& all = permission_manifests();
  EXPECT_EQ(all.at("core").default_set->members.size(), 9u);
  EXPECT_TRUE(all.at("core").permissions.empty());
  EXPECT_EQ(all.at("core:window").default_set->members.size(), 28u);
  EXPECT_EQ(all.at("core:menu").default_set->members.size(), 22u);
  // Depends on the order of the members, not just on their presence.
  EXPECT_EQ(all.at("core:app").default_set->members.front(), "allow-version");
  const Manifest& opener = all.at("opener");
  EXPECT_EQ(opener.default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  const Permission& urls = opener.permissions.at("allow-default-urls");
  // With both command lists empty, this permission contributes nothing but its URL scope.
  EXPECT_TRUE(urls.allow.empty());
  EXPECT_TRUE(urls.deny.empty());
  ASSERT_TRUE(urls.allowed_scope.has_value());
  ASSERT_EQ(urls.allowed_scope->size(), 4u);
  EXPECT_EQ((*urls.allowed_scope)[0], (Json{{"url", "mailto:*"}}));
  EXPECT_EQ((*urls.allowed_scope)[3], (Json{{"url", "https://*"}}));
}

}  // namespace
}  // namespace pellix::app
