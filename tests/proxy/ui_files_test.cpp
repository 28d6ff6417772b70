#include "src/proxy/ui_files.hpp"

#include <gtest/gtest.h>

namespace pellix::proxy {
namespace {

TEST(UiLookupKey, RootAndLeadingSlashes) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"", "index.html"},          {"/", "index.html"},
      {"/index.html", "index.html"}, {"//index.html", "index.html"},
      {"///pip.html", "pip.html"}, {"//", ""},
      {"///", ""},                 {"/assets/", "assets/"},
      {"/a//b", "a//b"},           {"/%2Findex.html", "%2Findex.html"},
      {"index.html", "index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ui_lookup_key(c.path), c.key);
  }
}

TEST(UiContentType, ByExtensionOfTheLastSegment) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"index.html", "text/html"},
      {"INDEX.HTML", "text/html"},
      {"assets/main-abc.js", "text/javascript"},
      {"assets/main-abc.JS", "text/javascript"},
      {"assets/main-abc.css", "text/css"},
      {"a.json", "application/json"},
      {"noext", "application/octet-stream"},
      {"dir.d/noext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"x.unknownext", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ui_content_type(c.key), c.type);
  }
}

TEST(LookupUiAsset, BackslashCountsAsSlashAndCaseMatters) {
  const app::EmbeddedUiFile* main = nullptr;
  for (const auto& f : app::embedded_ui_files())
    if (f.path.starts_with("assets/main-") && f.path.ends_with(".js")) main = &f;
  ASSERT_NE(main, nullptr);
  std::string back(main->path);
  back[6] = '\\';
  EXPECT_EQ(lookup_ui_asset(back), main);
  EXPECT_EQ(lookup_ui_asset(main->path), main);
  std::string upper(main->path);
  upper[0] = 'A';
  EXPECT_EQ(lookup_ui_asset(upper), nullptr);
  EXPECT_EQ(lookup_ui_asset("/index.html"), nullptr);
  EXPECT_EQ(lookup_ui_asset(""), nullptr);
  ASSERT_NE(lookup_ui_asset("index.html"), nullptr);
  EXPECT_EQ(lookup_ui_asset("index.html")->path, "index.html");
}

}  // namespace
}  // namespace pellix::proxy
