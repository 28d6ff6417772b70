#include "src/node/screen_files.hpp"

#include <algorithm>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

class ReadScreenFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(node_ / "screens"); }
  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(node_ / "screens" / name, std::ios::binary) << bytes;
  }
  pellix::testing::TempDir node_;
};

TEST_F(ReadScreenFileTest, RefusesNamesOutsideTheStrictSet) {
  put("ok.png", "x");
  const Json payloads[] = {
      Json::object(),
      Json{{"name", ""}},
      Json{{"name", 5}},
      Json{{"name", std::string(121, 'a')}},
      Json{{"name", "a/b.png"}},
      Json{{"name", "a b.png"}},
      Json{{"name", "x..png"}},
      Json{{"name", ".."}},
      Json{{"name", "a\\b.png"}},
      Json{{"name", "截图.png"}},
      Json{{"name", "a:b"}},
      Json("ok.png"),
  };
  for (const auto& p : payloads) {
    SCOPED_TRACE(p.dump());
    auto got = read_screen_file(node_.path(), p);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "截图名不对");
  }
}

TEST_F(ReadScreenFileTest, AnswersTheFileOrMissing) {
  const std::string name120 = std::string(116, 'a') + ".png";
  put(name120, std::string("\x89PNG\0\xff", 6));
  auto got = read_screen_file(node_.path(), Json{{"name", name120}});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (Json{{"b64", "iVBORwD/"}, {"ok", true}}));

  fs::create_directories(node_ / "screens" / "dir.png");
  for (const char* name : {"none.png", "dir.png"}) {
    SCOPED_TRACE(name);
    auto missing = read_screen_file(node_.path(), Json{{"name", name}});
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, (Json{{"missing", true}, {"ok", false}}));
  }
}

TEST_F(ReadScreenFileTest, UnreadableFileFailsWithSystemText) {
  // A regular file whose first bytes cannot be read, for root too: this
  // process's memory at address 0 (the folder is a link; a link as the file
  // itself is never followed).
  fs::remove_all(node_ / "screens");
  fs::create_directory_symlink("/proc/self", node_ / "screens");
  auto got = read_screen_file(node_.path(), Json{{"name", "mem"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "截图读不出: Input/output error (os error 5)");
}

class SaveScreenPngTest : public ::testing::Test {
 protected:
  // Every file and folder under the temp root, relative to it.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      out.push_back(fs::relative(e.path(), root_.path()).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path node() const { return root_.path() / "node"; }
  pellix::testing::TempDir root_;
};

TEST_F(SaveScreenPngTest, StoresThePixelsAndNamesTheFile) {
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  struct Case {
    const char* what;
    Json in;
    Json kept;  // the answer without `image`
  };
  const Case cases[] = {
      {"screen image",
       Json{{"ok", true}, {"kind", "image"}, {"mime", "image/png"}, {"b64", base64_encode(png)}, {"width", 3},
            {"height", 2}, {"window", "标题"}},
       Json{{"ok", true}, {"kind", "image"}, {"mime", "image/png"}, {"width", 3}, {"height", 2}, {"window", "标题"}}},
      {"browser screenshot", Json{{"ok", true}, {"b64", base64_encode(png)}}, Json{{"ok", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t before = screen_clock_ns();
    auto got = save_screen_png(c.in, node(), "sess-1");
    ASSERT_TRUE(got.ok()) << got.error();
    const std::string name = json_string_or(*got, "image");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex("sess-1-([0-9]+)\\.png"))) << name;
    EXPECT_GE(std::stoll(m[1]), before);
    Json rest = *got;
    rest.erase("image");
    EXPECT_EQ(rest, c.kept);
    auto bytes = read_file(node() / "screens" / name);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, png);
  }
}

TEST_F(SaveScreenPngTest, RefusalsWriteNothing) {
  const std::string good = base64_encode("abc");
  struct Case {
    const char* what;
    Json in;
    std::string session;
    const char* error;
  };
  const Case cases[] = {
      {"no b64", Json{{"ok", true}}, "s", "截屏没带回像素（b64 空）"},
      {"b64 not text", Json{{"b64", 5}}, "s", "截屏没带回像素（b64 空）"},
      {"empty b64", Json{{"b64", ""}}, "s", "截屏没带回像素（b64 空）"},
      {"group without =", Json{{"b64", "YWI"}}, "s",
       "截屏 base64 解不开: 不是标准 base64（字母表外的字符、补位“=”不对或夹了空白）"},
      {"line break", Json{{"b64", "YWJj\nZGVm"}}, "s",
       "截屏 base64 解不开: 不是标准 base64（字母表外的字符、补位“=”不对或夹了空白）"},
      {"url alphabet", Json{{"b64", "-_-_"}}, "s",
       "截屏 base64 解不开: 不是标准 base64（字母表外的字符、补位“=”不对或夹了空白）"},
      {"empty session", Json{{"b64", good}}, "", "截图写不进盘: 会话 id 不能当文件名"},
      {"dot dot", Json{{"b64", good}}, "..", "截图写不进盘: 会话 id 不能当文件名"},
      {"dot", Json{{"b64", good}}, ".", "截图写不进盘: 会话 id 不能当文件名"},
      {"slash", Json{{"b64", good}}, "../x", "截图写不进盘: 会话 id 不能当文件名"},
      {"backslash", Json{{"b64", good}}, "a\\b", "截图写不进盘: 会话 id 不能当文件名"},
      {"colon", Json{{"b64", good}}, "a:b", "截图写不进盘: 会话 id 不能当文件名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = save_screen_png(c.in, node(), c.session);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_TRUE(tree().empty()) << ::testing::PrintToString(tree());
  }
}

TEST_F(SaveScreenPngTest, FolderOrFileThatCannotBeMadeFails) {
  fs::create_directories(node());
  std::ofstream(node() / "screens") << "not a folder";
  auto got = save_screen_png(Json{{"b64", base64_encode("abc")}}, node(), "s");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "截图目录建不了: File exists (os error 17)");

  // A folder in the picture's place: the rename fails and leaves no temp file.
  fs::remove(node() / "screens");
  fs::create_directories(node() / "screens" / "x.png" / "inside");
  auto direct = write_screen_file(node(), "x.png", "abc");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), "截图写不进盘: Is a directory (os error 21)");
  EXPECT_EQ(tree(), (std::vector<std::string>{"node", "node/screens", "node/screens/x.png", "node/screens/x.png/inside"}));
}

TEST_F(SaveScreenPngTest, SessionWithABlankSavesAFileThatScreenFetchRefuses) {
  auto got = save_screen_png(Json{{"b64", base64_encode("abc")}}, node(), "a b");
  ASSERT_TRUE(got.ok()) << got.error();
  const std::string name = json_string_or(*got, "image");
  EXPECT_EQ(name.rfind("a b-", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(node() / "screens" / name));
  auto fetched = read_screen_file(node(), Json{{"name", name}});
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "截图名不对");
}

TEST(ScreenFileNameTest, PrefixSessionAndNanoseconds) {
  EXPECT_EQ(screen_file_name("", "s1", 0), "s1-0.png");
  EXPECT_EQ(screen_file_name("douyin-", "s1", 1766880000123456789), "douyin-s1-1766880000123456789.png");
  EXPECT_EQ(screen_file_name("douyin-", "a/b", 1), std::nullopt);
}

}  // namespace
}  // namespace pellix::node
