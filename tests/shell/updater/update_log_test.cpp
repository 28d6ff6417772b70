#include "src/shell/updater/update_log.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "src/base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell::updater {
namespace {

TEST(UpdateLog, AppendsLinesWithTheClocksSecondsAndMakesTheFolder) {
  testing::TempDir root;
  const auto dir = root / "missing" / "com.orvane.pellix";
  append_update_log(dir, "自更新检查开始", [] { return std::int64_t{1767225600}; });
  append_update_log(dir, "before 1970", [] { return std::int64_t{-5}; });
  append_update_log(dir, "two\nlines", [] { return std::int64_t{7}; });
  EXPECT_EQ(read_file(dir / "update.log").value(),
            "[unix 1767225600] 自更新检查开始\n[unix 0] before 1970\n[unix 7] two\nlines\n");
}

TEST(UpdateLog, AFolderThatCannotBeMadeIsSilent) {
  testing::TempDir root;
  ASSERT_TRUE(write_file_atomic(root / "file", "x").ok());
  append_update_log(root / "file" / "sub", "lost", nullptr);  // no crash, no throw
  append_update_log({}, "lost", nullptr);
  SUCCEED();
}

TEST(UpdateLog, ConcurrentWritersNeverInterleave) {
  testing::TempDir root;
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const std::string message = std::string(300 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) append_update_log(root.path(), message, [] { return std::int64_t{1}; });
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream in(read_file(root / "update.log").value());
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_TRUE(line.starts_with("[unix 1] ")) << line.substr(0, 40);
    const std::string body = line.substr(9);
    const char c = body.front();
    ASSERT_EQ(body, std::string(300 + (c - 'a') * 37, c));
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace pellix::shell::updater
