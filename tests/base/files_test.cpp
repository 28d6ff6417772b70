/*
 * Exercises the file helpers on real files in a temporary folder that each test gets for itself
 * and that is removed afterwards. The checks look at what is left on disk, such as modes, links
 * and folder entries, as well as at the returned results.
 */
#include "src/base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pellix {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp() puts the final name in place of the X characters.
    char tmpl[] = "/tmp/pellix-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesAndKeepsMode) {
  const auto p = dir_ / "a.txt";
  ASSERT_TRUE(write_file_atomic(p, "one", {.mode = 0600}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(p.c_str(), 0750);
  // No mode is given this time, so the 0750 set just before has to survive the replacement.
  ASSERT_TRUE(write_file_atomic(p, "two").ok());
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(read_file(p).value(), "two");
  // no temp file left behind
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, AtomicWriteThroughSymlinkReplacesTarget) {
  const auto real = dir_ / "real.toml";
  const auto link = dir_ / "link.toml";
  ASSERT_TRUE(write_file_atomic(real, "old").ok());
  // The relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("real.toml", link);
  ASSERT_TRUE(write_file_atomic(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real).value(), "new");
}

TEST_F(FilesTest, ReadsAreBounded) {
  const auto p = dir_ / "big";
  ASSERT_TRUE(write_file_atomic(p, std::string(1000, 'x')).ok());
  // The limit is inclusive: 1000 bytes are refused at 999 and accepted at 1000.
  EXPECT_FALSE(read_file(p, 999).ok());
  EXPECT_TRUE(read_file(p, 1000).ok());
  auto tail = read_file_tail(p, 10).value();
  EXPECT_EQ(tail.bytes, std::string(10, 'x'));
  EXPECT_FALSE(tail.from_start);
  EXPECT_FALSE(read_file(dir_ / "missing").ok());
  EXPECT_NE(read_file(dir_ / "missing").error().find("os error 2"), std::string::npos);
}

TEST_F(FilesTest, MakeDirsCreatesPrivateChain) {
  const auto d = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(make_dirs(d).ok());
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Folders that already exist count as success.
  EXPECT_TRUE(make_dirs(d).ok());
  EXPECT_TRUE(file_mtime_ns(d).has_value());
}

}  // namespace
}  // namespace pellix
