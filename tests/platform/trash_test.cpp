#include "src/platform/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace pellix::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p, std::ios::binary) << text; }

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellix-trash-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }
  fs::path trash() const { return dir_ / "data" / "Trash"; }
  fs::path dir_;
  std::optional<std::string> old_xdg_;
};

TEST_F(TrashTest, FileLandsInHomeTrashWithInfo) {
  const fs::path f = dir_ / "报告 v1.txt";
  touch(f, "content");
  auto r = move_to_trash(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(r->file, trash() / "files" / "报告 v1.txt");
  EXPECT_EQ(slurp(r->file), "content");
  const std::string info = slurp(r->info);
  EXPECT_EQ(r->info, trash() / "info" / "报告 v1.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // absolute path, non-ASCII bytes and the blank escaped
  EXPECT_NE(info.find("Path=" + dir_.string() + "/%E6%8A%A5%E5%91%8A%20v1.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
  struct stat st {};
  ASSERT_EQ(::stat(trash().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, FolderGoesWholeAndSameNamesStayApart) {
  fs::create_directories(dir_ / "a" / "proj" / "sub");
  touch(dir_ / "a" / "proj" / "sub" / "deep.txt");
  fs::create_directories(dir_ / "b" / "proj");
  auto first = move_to_trash(dir_ / "a" / "proj");
  auto second = move_to_trash(dir_ / "b" / "proj");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(fs::exists(first->file / "sub" / "deep.txt"));
  EXPECT_NE(first->file, second->file);
  EXPECT_TRUE(fs::is_directory(second->file));
  EXPECT_NE(slurp(second->info).find("Path=" + (dir_ / "b" / "proj").string() + "\n"), std::string::npos);
}

TEST_F(TrashTest, LinkIsTrashedItselfNotItsTarget) {
  touch(dir_ / "real.txt", "keep");
  fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
  auto r = move_to_trash(dir_ / "link.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_symlink(r->file));
  EXPECT_EQ(slurp(dir_ / "real.txt"), "keep");
}

TEST_F(TrashTest, MissingItemFailsAndLeavesNoInfo) {
  auto r = move_to_trash(dir_ / "gone.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("os error 2"), std::string::npos);
  if (fs::exists(trash() / "info")) {
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
  }
}

// Items on another file system go to that file system's top-folder trash.
TEST_F(TrashTest, OtherFileSystemUsesTopDirTrash) {
  struct stat tmp_st {}, shm_st {};
  if (::stat("/dev/shm", &shm_st) != 0 || ::stat(dir_.c_str(), &tmp_st) != 0 || shm_st.st_dev == tmp_st.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "/dev/shm not writable";
  char tmpl[] = "/dev/shm/pellix-trash-XXXXXX";
  const fs::path other = mkdtemp(tmpl);
  const fs::path own_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  const bool had_trash = fs::exists(own_trash) || fs::exists("/dev/shm/.Trash");
  touch(other / "f.txt", "shm");
  auto r = move_to_trash(other / "f.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->file.parent_path().parent_path().parent_path(), fs::path("/dev/shm"));
  EXPECT_EQ(slurp(r->file), "shm");
  // a top-folder trash records the path below its top folder
  EXPECT_NE(slurp(r->info).find("Path=" + other.filename().string() + "/f.txt\n"), std::string::npos)
      << slurp(r->info);
  fs::remove(r->file);
  fs::remove(r->info);
  if (!had_trash) fs::remove_all(own_trash);
  fs::remove_all(other);
}

}  // namespace
}  // namespace pellix::platform
