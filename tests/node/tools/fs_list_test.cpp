#include <gtest/gtest.h>

#include "src/node/tools/file_time.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class FsListTest : public ShareFixture {
 protected:
  std::vector<std::string> names(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& e : reply["entries"]) out.push_back(e["name"]);
    return out;
  }
  Json list(Json extra = Json::object()) {
    Json a = at("work", "");
    for (auto& [k, v] : extra.items()) a[k] = v;
    return ok("list", a);
  }
};

TEST_F(FsListTest, FoldersFirstThenByLowerCaseName) {
  for (const char* d : {"b", "A", "c", ".git"}) fs::create_directories(rw_ / d);
  for (const char* f : {"Z.txt", "a.txt", "Thumbs.db", "DESKTOP.INI", "~$draft.docx", ".env"}) put(rw_ / f, "1");
  fs::create_directories(rw_ / "System Volume Information");
  fs::create_directories(rw_ / "$RECYCLE.BIN");
  const Json r = list();
  EXPECT_EQ(names(r), (std::vector<std::string>{".git", "A", "b", "c", ".env", "a.txt", "Z.txt"}));
  EXPECT_EQ(r["total"], 7);
  EXPECT_EQ(r["offset"], 0);
}

TEST_F(FsListTest, EntryFields) {
  fs::create_directories(rw_ / "dir");
  put(rw_ / "empty.txt", "");
  put(rw_ / "five.txt", "12345");
  fs::create_directory_symlink(rw_ / "dir", rw_ / "link_to_dir");
  put(rw_ / std::string("bad\xFFname"), "x");
  const Json r = list();
  std::map<std::string, Json> by_name;
  for (const auto& e : r["entries"]) by_name[e["name"]] = e;
  EXPECT_EQ(by_name["dir"], (Json{{"name", "dir"}, {"dir", true}, {"mtime", file_mtime_ms(rw_ / "dir")}}));
  EXPECT_FALSE(by_name["empty.txt"].contains("size"));
  EXPECT_EQ(by_name["five.txt"]["size"], 5);
  EXPECT_EQ(by_name["link_to_dir"]["dir"], false);
  EXPECT_TRUE(by_name.count("bad\xEF\xBF\xBDname"));
}

TEST_F(FsListTest, OffsetAndLimit) {
  for (int i = 0; i < 600; ++i) put(rw_ / ("f" + std::to_string(1000 + i)), "");
  struct Case {
    const char* label;
    Json extra;
    std::size_t count;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"defaults", Json::object(), 500, 0},
      {"limit 0 gives one", Json{{"limit", 0}}, 1, 0},
      {"limit 1000 capped", Json{{"limit", 1000}}, 500, 0},
      {"negative limit", Json{{"limit", -3}}, 500, 0},
      {"limit as text", Json{{"limit", "7"}}, 500, 0},
      {"fractional limit", Json{{"limit", 2.5}}, 500, 0},
      {"negative offset", Json{{"offset", -5}, {"limit", 3}}, 3, 0},
      {"fractional offset", Json{{"offset", 2.5}, {"limit", 3}}, 3, 0},
      {"huge offset", Json{{"offset", 18446744073709551615ull}, {"limit", 3}}, 3, 0},
      {"tail", Json{{"offset", 598}}, 2, 598},
      {"past the end", Json{{"offset", 600}}, 0, 600},
      {"far past the end", Json{{"offset", 9223372036854775807ll}}, 0, 9223372036854775807ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json r = list(c.extra);
    EXPECT_EQ(r["entries"].size(), c.count);
    EXPECT_EQ(r["offset"], c.offset);
    EXPECT_EQ(r["total"], 600);
  }
  EXPECT_EQ(list(Json{{"offset", 10}, {"limit", 2}})["entries"][0]["name"], "f1010");
}

TEST_F(FsListTest, NotAFolder) {
  put(rw_ / "f.txt", "x");
  EXPECT_EQ(err("list", at("work", "f.txt")), texts::kNotAFolder);
  EXPECT_EQ(err("list", at("work", "missing")), texts::kFileGone);
}

}  // namespace
}  // namespace pellix::tools
