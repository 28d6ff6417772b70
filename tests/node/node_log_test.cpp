#include "src/node/node_log.hpp"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/base/clock.hpp"
#include "src/base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

TEST(NodeLog, LineFormat) {
  pellix::testing::TempDir dir;
  append_node_log_line(dir.path(), "接任务 t1 type=agent_start", 1700000000);
  append_node_log_line(dir.path(), "second", 0);
  EXPECT_EQ(read_file(dir / "node.log").value(), "[1700000000] 接任务 t1 type=agent_start\n[0] second\n");
  // The folder is never created.
  append_node_log_line(dir / "missing", "x", 1);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(NodeLog, ConcurrentLinesStayWhole) {
  pellix::testing::TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) append_node_log_line(dir.path(), std::string(200, static_cast<char>('a' + t)), 5);
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = read_file(dir / "node.log").value();
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto nl = text.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    const std::string line = text.substr(pos, nl - pos);
    ASSERT_EQ(line.size(), 204u);
    EXPECT_EQ(line.substr(4), std::string(200, line[4]));
    pos = nl + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 400u);
}

TEST(NodeLog, FolderOf) {
  EXPECT_EQ(node_folder_of("/data/home-node.toml"), fs::path("/data"));
  EXPECT_EQ(node_folder_of("home-node.toml"), fs::path("."));
  EXPECT_EQ(node_folder_of(""), fs::path("."));
}

// The node folder is set once per process, so its life is checked in a fresh
// child process.
TEST(NodeLogDeathTest, StandardErrorAlwaysFileOnceTheFolderIsSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pellix::testing::TempDir dir;
  // The child's own folder goes before it exits: _Exit skips destructors.
  auto child = [&] {
    if (node_dir()) return 2;
    node_log("early line");
    if (fs::exists(dir / "node.log")) return 3;
    if (!set_node_dir(dir.path()) || set_node_dir(dir / "other")) return 4;
    if (node_dir() != dir.path()) return 5;
    const auto before = unix_seconds();
    node_log("late line");
    const auto text = read_file(dir / "node.log");
    if (!text) return 6;
    const auto after = unix_seconds();
    bool found = false;
    for (auto s = before; s <= after; ++s) found |= *text == "[" + std::to_string(s) + "] late line\n";
    return found ? 0 : 7;
  };
  EXPECT_EXIT(
      {
        const int code = child();
        dir.remove();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "\\[node\\] early line\n\\[node\\] late line\n");
}

}  // namespace
}  // namespace pellix::node
