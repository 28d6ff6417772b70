#include <gtest/gtest.h>

#include "src/base/text_template.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

using FsChangeTest = ShareFixture;

TEST_F(FsChangeTest, Mkdir) {
  const Json r = ok("mkdir", at("work", "a/b/c"));
  EXPECT_TRUE(fs::is_directory(rw_ / "a" / "b" / "c"));
  EXPECT_EQ(r["mtime"], file_mtime_ms(rw_ / "a" / "b" / "c"));
  EXPECT_EQ(err("mkdir", at("work", "a/b")), texts::kNameTaken);
  put(rw_ / "f.txt", "x");
  EXPECT_EQ(err("mkdir", at("work", "f.txt")), texts::kNameTaken);
  EXPECT_EQ(err("mkdir", at("work", "f.txt/sub")).rfind("建不了: ", 0), 0u);
  EXPECT_EQ(err("mkdir", at("docs", "new")), texts::kReadOnly);
}

TEST_F(FsChangeTest, Rename) {
  put(rw_ / "a.txt", "a");
  put(rw_ / "b.txt", "b");
  struct Case {
    const char* to;
    std::string_view want;
  };
  const Case refusals[] = {{"", texts::kBadNewName},      {"  ", texts::kBadNewName},   {"x/y", texts::kBadNewName},
                           {"x\\y", texts::kBadNewName},  {".", texts::kBadNewName},    {"..", texts::kBadNewName},
                           {"c:d", texts::kBadNewName},   {"b.txt", texts::kNameTaken}, {" b.txt ", texts::kNameTaken}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.to);
    Json a = at("work", "a.txt");
    a["to"] = c.to;
    EXPECT_EQ(err("rename", a), c.want);
  }
  Json nul = at("work", "a.txt");
  nul["to"] = std::string("b.txt\0x", 7);  // would name b.txt at the system call
  EXPECT_EQ(err("rename", nul), texts::kBadNewName);
  EXPECT_EQ(err("rename", at("work", "a.txt")), texts::kBadNewName);  // no "to"
  Json a = at("work", "a.txt");
  a["to"] = " c.txt ";
  const Json r = ok("rename", a);
  EXPECT_EQ(content(rw_ / "c.txt"), "a");
  EXPECT_FALSE(fs::exists(rw_ / "a.txt"));
  EXPECT_EQ(r["mtime"], file_mtime_ms(rw_ / "c.txt"));
  a["to"] = "d.txt";
  EXPECT_EQ(err("rename", a), texts::kAlreadyGone);
  // Names differing only in case are different names on this file system.
  Json up = at("work", "c.txt");
  up["to"] = "C.txt";
  EXPECT_TRUE(ok("rename", up).is_object());
}

TEST_F(FsChangeTest, DeleteGoesToTheTrash) {
  put(rw_ / "proj" / "sub" / "deep.txt", "keep me");
  EXPECT_EQ(ok("delete", at("work", "proj")), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(rw_ / "proj"));
  EXPECT_EQ(content(trash() / "files" / "proj" / "sub" / "deep.txt"), "keep me");
  EXPECT_NE(content(trash() / "info" / "proj.trashinfo").find("Path=" + (rw_ / "proj").string() + "\n"),
            std::string::npos);
  EXPECT_EQ(err("delete", at("work", "proj")), texts::kAlreadyGone);
  EXPECT_EQ(err("delete", at("docs", "x")), texts::kReadOnly);
}

TEST_F(FsChangeTest, ShareRootStays) {
  fs::create_directory_symlink(rw_, rw_ / "self");
  for (const char* path : {"", ".", "./.", "self"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(err("delete", at("work", path)), texts::kShareRootFixed);
    Json a = at("work", path);
    a["to"] = "renamed";
    EXPECT_EQ(err("rename", a), texts::kShareRootFixed);
  }
  EXPECT_TRUE(fs::is_directory(rw_));
}

}  // namespace
}  // namespace pellix::tools
