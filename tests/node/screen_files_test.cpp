#include "src/node/screen_files.hpp"

#include <fstream>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pellix::node
