#include "src/node/tools/tree_walk.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::tools {
namespace {

namespace fs = std::filesystem;

class TreeWalkTest : public ::testing::Test {
 protected:
  void put(const fs::path& rel, std::uintmax_t size = 1) {
    const fs::path p = tmp_ / "root" / rel;
    fs::create_directories(p.parent_path());
    pellix::testing::write_test_file(p, "");
    fs::resize_file(p, size);
  }
  std::vector<std::string> walk(std::uint64_t budget = kSearchFileBudget, bool bounded = true) {
    TreeWalk w;
    w.budget = budget;
    if (bounded) w.boundary = root();
    walk_share_tree(root(), 0, w);
    std::vector<std::string> out;
    for (const auto& f : w.files) out.push_back(f.lexically_relative(root()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path root() const { return tmp_ / "root"; }
  pellix::testing::TempDir tmp_;
};

TEST_F(TreeWalkTest, SkippedFoldersAndSizes) {
  for (const char* d : {"Node_Modules", ".vscode", "Target", "out", "DIST", "build", "vendor", "__pycache__",
                        "$Recycle.Bin", "keep"}) {
    put(fs::path(d) / "f.txt");
  }
  put("target");  // a file of that name is no folder
  put("at_limit.bin", 1048576);
  put("over_limit.bin", 1048577);
  EXPECT_EQ(walk(), (std::vector<std::string>{"at_limit.bin", "keep/f.txt", "target"}));
}

TEST_F(TreeWalkTest, DepthLimit) {
  fs::path deep;
  for (int level = 1; level <= 18; ++level) {
    deep /= "d" + std::to_string(level);
    put(deep / "f.txt");
  }
  const auto got = walk();
  ASSERT_EQ(got.size(), 16u);  // folders 1..16 levels below the start are entered
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& s) { return s.find("d16/f.txt") != std::string::npos; }));
  EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const std::string& s) { return s.find("d17") != std::string::npos; }));
}

TEST_F(TreeWalkTest, BudgetStopsInsideAFolder) {
  for (int i = 0; i < 10; ++i) put("f" + std::to_string(i));
  EXPECT_EQ(walk(3).size(), 3u);
  EXPECT_EQ(walk(0).size(), 0u);
}

TEST_F(TreeWalkTest, TwentyThousandFiles) {
  fs::create_directories(root() / "many");
  for (int i = 0; i < 20010; ++i) pellix::testing::write_test_file(root() / "many" / std::to_string(i), "x");
  EXPECT_EQ(walk().size(), 20000u);
}

TEST_F(TreeWalkTest, OnlyRegularFilesInsideTheBoundary) {
  put("inside.txt");
  put("sub/other.txt");
  const fs::path outside = tmp_ / "outside";
  fs::create_directories(outside);
  pellix::testing::write_test_file(outside / "secret.txt", "s");
  fs::create_symlink(outside / "secret.txt", root() / "secret_link");
  fs::create_directory_symlink(outside, root() / "out_dir");
  fs::create_directory_symlink(root() / "sub", root() / "sub_link");
  fs::create_symlink(root() / "inside.txt", root() / "inner_link");
  fs::create_symlink("/dev/zero", root() / "zero");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(walk(), (std::vector<std::string>{"inner_link", "inside.txt", "sub/other.txt"}));
  // Without a boundary (an absolute path in full control) a link may lead anywhere, still only to regular files.
  EXPECT_EQ(walk(kSearchFileBudget, false),
            (std::vector<std::string>{"inner_link", "inside.txt", "secret_link", "sub/other.txt"}));
}

TEST_F(TreeWalkTest, UnreadableStartIsEmpty) {
  TreeWalk w;
  walk_share_tree(tmp_ / "missing", 0, w);
  EXPECT_TRUE(w.files.empty());
  walk_share_tree(tmp_.path(), kWalkMaxDepth + 1, w);
  EXPECT_TRUE(w.files.empty());
}

}  // namespace
}  // namespace pellix::tools
