#include "src/shell/updater/update_manifest.hpp"

#include <gtest/gtest.h>

namespace pellix::shell::updater {
namespace {

TEST(UpdateManifest, PrecheckReaderRules) {
  auto m = read_precheck_manifest(
      R"({"extra":[1],"platforms":{"linux-x86_64":{"version":"0.9.1","url":"u"},"windows-x86_64":{}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "");  // missing reads as empty
  EXPECT_EQ(m->platforms.at("linux-x86_64"), "0.9.1");
  EXPECT_EQ(m->platforms.at("windows-x86_64"), "");
  EXPECT_TRUE(read_precheck_manifest("{}")->platforms.empty());

  // What a typed reader refuses, and bad input of any shape, fails without a crash.
  for (const char* bad : {"", "null", "[]", "\"x\"", R"({"version":1})", R"({"platforms":[]})",
                          R"({"platforms":{"linux-x86_64":"0.9.1"}})", R"({"platforms":{"linux-x86_64":{"version":null}}})",
                          R"({"a":{"b":1,"b":2}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_precheck_manifest(bad).ok());
  }
  EXPECT_FALSE(read_precheck_manifest(std::string(100000, '{')).ok());
}

TEST(UpdateManifest, FacilityReaderOffersOnlyANewerParsableTopLevel) {
  const std::string entry = R"("platforms":{"linux-x86_64":{"url":"https://h/i","signature":"c2ln"}})";
  auto offer = read_facility_manifest(R"({"version":"0.9.0",)" + entry + "}", "0.8.5");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.9.0");
  EXPECT_EQ((*offer)->url, "https://h/i");
  EXPECT_EQ((*offer)->signature, "c2ln");
  for (const char* top : {"0.8.5", "0.8.4", "0.9", "v0.9.0", ""}) {
    SCOPED_TRACE(top);
    auto none = read_facility_manifest(std::string(R"({"version":")") + top + "\"," + entry + "}", "0.8.5");
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value());
  }
  EXPECT_EQ(read_facility_manifest(R"({"version":"0.9.0","platforms":{"linux-x86_64":{"url":"u"}}})", "0.8.5").error(),
            "the `signature` field was not set on the updater response");
  EXPECT_EQ(read_facility_manifest(R"({"version":"0.9.0","version":"0.9.0"})", "0.8.5").error(),
            "duplicate field `version`");
}

TEST(UpdateManifest, TargetPlaceholderIsFilledEverywhere) {
  EXPECT_EQ(manifest_url("https://h/x?target={{target}}&t={{target}}&a={{arch}}"),
            "https://h/x?target=linux-x86_64&t=linux-x86_64&a={{arch}}");
}

}  // namespace
}  // namespace pellix::shell::updater
