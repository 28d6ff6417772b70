/*
 * Checks the content security policy built for the UI pages and the rule that tells pages from
 * other files. The policy is split into directives by sources_of(), and the script sources are
 * compared with a list built from the embedded files themselves, so a new script needs no change
 * here.
 */
#include "src/app/ui_page_policy.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "src/app/embedded_ui.hpp"

namespace pellix::app {
namespace {

// Splits at semicolons and takes the first word of each part as the directive's name; reading by
// words also drops the blank after a semicolon. The marker returned at the end keeps an absent
// directive apart from one without sources.
std::vector<std::string> sources_of(const std::string& csp, const std::string& directive) {
  std::istringstream in(csp);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string name;
    words >> name;
    if (name != directive) continue;
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  return {"(missing)"};
}

// Scripts: exactly the embedded script files at each origin, nothing inline,
// nothing else of the origin (its other paths are the agent-session server's).
TEST(UiPagePolicy, ScriptsAreTheEmbeddedFilesAndFramesNone) {
  const std::vector<std::string> origins{"http://127.0.0.1:9117", "http://localhost:9117"};
  const std::string csp = ui_page_csp(origins);
  std::vector<std::string> want;
  for (const auto& f : embedded_ui_files()) {
    if (!f.path.ends_with(".js")) continue;
    // The comparison depends on order: for each file, one entry per origin.
    for (const auto& o : origins) want.push_back(o + "/" + std::string(f.path));
  }
  // Without a script among the embedded files the comparisons below would prove nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(sources_of(csp, "script-src"), want);
  EXPECT_EQ(sources_of(csp, "worker-src"), want);
  for (const char* d : {"frame-src", "child-src", "object-src"}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(sources_of(csp, d), std::vector<std::string>{"'none'"});
  }
  for (const char* loose : {"'self'", "'unsafe-inline'", "'unsafe-eval'", "*", "data:", "blob:"}) {
    // The leading blank makes this match the start of a source, not text inside one.
    EXPECT_EQ(csp.find(std::string(" ") + loose), std::string::npos) << loose;
  }
}

TEST(UiPagePolicy, PagesAreTheHtmlFiles) {
  EXPECT_TRUE(is_ui_page_path("index.html"));
  EXPECT_TRUE(is_ui_page_path("/pip.html"));
  EXPECT_FALSE(is_ui_page_path("assets/main.js"));
  EXPECT_FALSE(is_ui_page_path("assets/main.css"));
  EXPECT_FALSE(is_ui_page_path(""));
}

}  // namespace
}  // namespace pellix::app
