/*
 * Checks how a suggested download name is cut to a bare file name and how a free path is then
 * chosen, with taken paths supplied by a predicate instead of files on disk.
 */
#include "src/shell/download_target.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pellix::shell {
namespace {

TEST(DownloadName, CutToAPlainFileName) {
  struct Case {
    std::string_view suggested;
    const char* name;
  };
  // Both slash kinds separate directories; "a/" leaves nothing after the last one, so the fallback
  // "download" is expected.
  const Case cases[] = {
      {"我的记忆.md", "我的记忆.md"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"a/", "download"},
      {"re\nport\t.txt", "report.txt"},
      {"  spaced name.txt  ", "spaced name.txt"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(std::string(c.suggested));
    EXPECT_EQ(plain_download_name(c.suggested), c.name);
  }
}

TEST(DownloadName, NeverOverAnExistingFile) {
  // With the plain name and "(1)" both taken, the counter must reach 2.
  std::set<std::filesystem::path> taken{"/d/我的记忆.md", "/d/我的记忆 (1).md", "/d/notes", "/d/.x"};
  const auto exists = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
  EXPECT_EQ(unused_download_path("/d", "我的记忆.md", exists), "/d/我的记忆 (2).md");
  EXPECT_EQ(unused_download_path("/d", "notes", exists), "/d/notes (1)");
  EXPECT_EQ(unused_download_path("/d", "fresh.md", exists), "/d/fresh.md");
  // Only the last extension counts, so the number lands between "a.tar" and ".gz".
  EXPECT_EQ(unused_download_path("/d", "a.tar.gz", [](const auto& p) { return p == "/d/a.tar.gz"; }), "/d/a.tar (1).gz");
}

}  // namespace
}  // namespace pellix::shell
