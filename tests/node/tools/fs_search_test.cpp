#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "src/node/tools/texts.hpp"
#include "src/node/tools/tree_walk.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class FsSearchTest : public ShareFixture {
 protected:
  Json search(Json extra, std::string path = "") {
    Json a = at("work", std::move(path));
    for (auto& [k, v] : extra.items()) a[k] = v;
    return ok("search", a);
  }
  std::vector<std::string> hits(Json extra, std::string path = "") {
    std::vector<std::string> out;
    const Json reply = search(std::move(extra), std::move(path));
    for (const auto& l : reply["lines"]) out.push_back(l);
    std::sort(out.begin(), out.end());  // files come in enumeration order
    return out;
  }
};

TEST_F(FsSearchTest, HitFormatAndLabels) {
  put(rw_ / "src" / "main.rs", "fn a() {}\n\nfn b() {}\r\n   let needle = 1;   \r\nlast");
  EXPECT_EQ(hits(Json{{"pattern", "needle"}}), std::vector<std::string>{"src/main.rs:4:let needle = 1;"});
  // Searched from a sub folder the label is relative to it.
  EXPECT_EQ(hits(Json{{"pattern", "needle"}}, "src"), std::vector<std::string>{"main.rs:4:let needle = 1;"});
  // An anchored expression sees lines without their "\r".
  EXPECT_EQ(hits(Json{{"pattern", "\\{\\}$"}}), (std::vector<std::string>{"src/main.rs:1:fn a() {}", "src/main.rs:3:fn b() {}"}));
  EXPECT_EQ(hits(Json{{"pattern", "^last$"}}), std::vector<std::string>{"src/main.rs:5:last"});
}

TEST_F(FsSearchTest, LongHitIsCutTo200Characters) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "字";
  put(rw_ / "long.txt", "x " + line);
  const auto got = hits(Json{{"pattern", "字"}});
  ASSERT_EQ(got.size(), 1u);
  std::string want = "long.txt:1:x ";
  for (int i = 0; i < 198; ++i) want += "字";
  EXPECT_EQ(got[0], want);
}

TEST_F(FsSearchTest, KeywordModeAndGlob) {
  put(rw_ / "a.rs", "call foo(x\nfoo\n");
  put(rw_ / "B.RS", "foo(\n");
  put(rw_ / "c.txt", "foo(\n");
  EXPECT_EQ(hits(Json{{"pattern", "foo("}, {"glob", " *.rs "}}), std::vector<std::string>{"a.rs:1:call foo(x"});
  EXPECT_EQ(hits(Json{{"pattern", "fo+"}, {"glob", "?.rs"}}), (std::vector<std::string>{"a.rs:1:call foo(x", "a.rs:2:foo"}));
  EXPECT_EQ(hits(Json{{"pattern", "FOO"}}), std::vector<std::string>{});  // case-sensitive
  EXPECT_EQ(hits(Json{{"pattern", "foo"}, {"glob", 7}}).size(), 4u);     // a glob of another type is none
}

TEST_F(FsSearchTest, SkippedFiles) {
  put(rw_ / "nul.txt", std::string("needle\0", 7));
  put(rw_ / "gbk.txt", "needle \xD6\xD0");
  put(rw_ / "big.txt", "needle\n" + std::string(1048576, 'x'));
  put(rw_ / "node_modules" / "m.js", "needle");
  put(rw_ / ".hidden" / "h.txt", "needle");
  put(outside_ / "secret.txt", "needle");
  fs::create_symlink(outside_ / "secret.txt", rw_ / "secret_link.txt");
  fs::create_directory_symlink(outside_, rw_ / "out_dir");
  fs::create_symlink(rw_ / "ok.txt", rw_ / "inner_link.txt");
  put(rw_ / "ok.txt", "needle");
  ASSERT_EQ(::mkfifo((rw_ / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(hits(Json{{"pattern", "needle"}}), (std::vector<std::string>{"inner_link.txt:1:needle", "ok.txt:1:needle"}));
}

TEST_F(FsSearchTest, HitLimit) {
  std::string body;
  for (int i = 0; i < 299; ++i) body += "hit\n";
  put(rw_ / "a.txt", body);
  put(rw_ / "b.txt", "hit\n");
  Json r = search(Json{{"pattern", "hit"}});
  EXPECT_EQ(r["lines"].size(), 300u);
  EXPECT_EQ(r["truncated"], false);
  put(rw_ / "c.txt", "hit\n");
  r = search(Json{{"pattern", "hit"}});
  EXPECT_EQ(r["lines"].size(), 300u);
  EXPECT_EQ(r["truncated"], true);
}

TEST_F(FsSearchTest, Refusals) {
  put(rw_ / "f.txt", "x");
  EXPECT_EQ(err("search", Json{{"share", "work"}, {"path", ""}, {"pattern", "  "}}), texts::kNoPattern);
  EXPECT_EQ(err("search", Json{{"share", "work"}, {"path", ""}, {"pattern", 5}}), texts::kNoPattern);
  // The pattern is checked before the path.
  EXPECT_EQ(err("search", Json{{"share", "nope"}, {"path", ""}}), texts::kNoPattern);
  EXPECT_EQ(err("search", Json{{"share", "work"}, {"path", "f.txt"}, {"pattern", "x"}}), texts::kNotAFolder);
}

}  // namespace
}  // namespace pellix::tools

namespace pellix::tools {
namespace {

// Files are searched in parallel; the reply must still be the sequential rule:
// hits in walk order, the first 300 of them, `truncated` when a 301st exists.
TEST_F(FsSearchTest, ParallelSearchKeepsTheSequentialHitsOrderAndCut) {
  // Uneven files (some large, most small) so that workers finish out of order.
  std::map<fs::path, std::vector<int>> hit_lines;
  for (int d = 0; d < 12; ++d) {
    for (int f = 0; f < 30; ++f) {
      const fs::path file = rw_ / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt");
      std::string body;
      const int lines = (f % 7 == 0) ? 4000 : 20;
      for (int l = 1; l <= lines; ++l) {
        const bool hit = (l * 7 + f + d) % 13 == 0 && (f + d) % 3 != 0;
        if (hit) hit_lines[file].push_back(l);
        body += hit ? "x needle " + std::to_string(l) + "\n" : "filler line " + std::to_string(l) + "\n";
      }
      put(file, body);
    }
  }
  TreeWalk walk;
  walk_share_tree(rw_, 0, walk);
  std::vector<std::string> want;
  std::size_t total = 0;
  for (const auto& file : walk.files) {
    for (int l : hit_lines[file]) {
      ++total;
      if (want.size() < 300) {
        want.push_back(file.lexically_relative(rw_).string() + ":" + std::to_string(l) + ":x needle " +
                       std::to_string(l));
      }
    }
  }
  ASSERT_GT(total, 600u);
  for (const char* pattern : {"needle [0-9]+", "needle"}) {  // the whole-text and the keyword scan
    SCOPED_TRACE(pattern);
    for (int round = 0; round < 5; ++round) {
      const Json reply = search(Json{{"pattern", pattern}});
      std::vector<std::string> got;
      for (const auto& l : reply["lines"]) got.push_back(l);
      ASSERT_EQ(got, want);
      EXPECT_EQ(reply["truncated"], true);
    }
  }
}

}  // namespace
}  // namespace pellix::tools
