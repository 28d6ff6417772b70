/*
 * Pins the application's identity values and the strings derived from them, so a changed name,
 * version or address has to be changed here too. The middle tests check how the log folder,
 * updater address and plugin settings are composed. The last one takes the updater's public key
 * apart layer by layer, with each size asserted before the bytes behind it are read.
 */
#include "src/app/identity.hpp"

#include <string>

#include <gtest/gtest.h>

#include "src/base/base64.hpp"
#include "src/base/utf8.hpp"

namespace pellix::app {
namespace {

TEST(Identity, FixedValues) {
  EXPECT_EQ(kProductName, "Pellix");
  EXPECT_EQ(kIdentifier, "com.orvane.pellix");
  EXPECT_EQ(kIdentifier.size(), 17u);
  // Holds the same text as the identifier, yet is compared on its own, so a change to either one
  // shows up.
  EXPECT_EQ(kCredentialService, "com.orvane.pellix");
  // The page shows "v" in front itself.
  EXPECT_EQ(kVersion, "0.8.5");
  EXPECT_EQ(client_header_value(), "desktop/0.8.5");
  EXPECT_EQ(kDevServerPort, 5175u);

  const PackageInfo pkg;
  EXPECT_EQ(pkg.name, "pellix-desktop");
  EXPECT_EQ(pkg.version, "0.8.5");
  // This counts bytes, not characters; the UTF-8 check below catches a character broken in the
  // middle.
  EXPECT_EQ(pkg.description.size(), 100u);
  EXPECT_TRUE(utf8::is_valid(pkg.description));
  EXPECT_TRUE(pkg.authors.empty());
}

TEST(Identity, LogFolderIsInsideTheLocalDataFolder) {
  EXPECT_EQ(log_dir("/home/u/.local/share/com.orvane.pellix"),
            std::filesystem::path("/home/u/.local/share/com.orvane.pellix/logs"));
}

TEST(Identity, UpdaterEndpointKeepsTheTargetPlaceholder) {
  const std::string url = updater_endpoint();
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/api/v1/updates/pellix/latest.json?target={{target}}")) << url;
  // Only the host lies in front of the path.
  const std::string host = url.substr(0, url.find("/api/v1/"));
  EXPECT_EQ(host.find('/', std::string("https://").size()), std::string::npos) << host;
}

TEST(Identity, PluginSettingsHoldOnlyTheUpdater) {
  const auto s = plugin_settings();
  ASSERT_TRUE(s.is_object());
  ASSERT_EQ(s.size(), 1u);
  const auto& u = s.at("updater");
  ASSERT_TRUE(u.is_object());
  EXPECT_EQ(u.size(), 2u);
  ASSERT_TRUE(u.at("endpoints").is_array());
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  EXPECT_EQ(u.at("endpoints")[0], updater_endpoint());
  EXPECT_EQ(u.at("pubkey"), std::string(updater_pubkey()));
}

// The trust anchor must be a well-formed minisign public-key file, or no
// update could ever be verified.
TEST(Identity, UpdaterPublicKeyIsAMinisignKeyFile) {
  const std::string_view b64 = updater_pubkey();
  // 152 base64 characters are 38 groups of four, which give 38 * 3 = 114 bytes without padding.
  ASSERT_EQ(b64.size(), 152u);
  const auto file = base64_decode(b64);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), 114u);

  const auto nl = file->find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string comment = file->substr(0, nl);
  const std::string key_line = file->substr(nl + 1);
  // The two lines account for the whole file: 56 bytes, a newline, then 57 bytes with their own
  // newline, 114 in all.
  ASSERT_EQ(comment.size(), 56u);
  ASSERT_EQ(key_line.size(), 57u);
  ASSERT_EQ(key_line.back(), '\n');

  const std::string prefix = "untrusted comment: minisign public key: ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  const std::string key_id_hex = comment.substr(prefix.size());
  ASSERT_EQ(key_id_hex.size(), 16u);

  const auto key = base64_decode(key_line.substr(0, 56));
  ASSERT_TRUE(key.has_value());
  // Two bytes of algorithm name, eight of key id and 32 of key.
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ(key->substr(0, 2), "Ed");
  // The comment shows the key id as a little-endian 64-bit number.
  std::string shown;
  // Bytes 2 to 9 hold the id with the lowest byte first, so walking down from 9 prints the highest
  // byte first.
  for (int i = 9; i >= 2; --i) {
    char hex[3];
    // Without the cast a byte of 0x80 or more could be a negative char and print as FFFFFF80 cut
    // to "FF".
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>((*key)[i]));
    shown += hex;
  }
  EXPECT_EQ(shown, key_id_hex);
}

}  // namespace
}  // namespace pellix::app
