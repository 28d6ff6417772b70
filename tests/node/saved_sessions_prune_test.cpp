#include "src/node/saved_sessions_prune.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node {
namespace {

namespace fs = std::filesystem;

void age_by(const fs::path& p, long seconds) { ASSERT_TRUE(pellix::testing::shift_test_mtime(p, -seconds)); }

TEST(PruneSavedSessions, DeletesOnlyFilesOlderThan48Hours) {
  pellix::testing::TempDir node;
  const fs::path sessions = node / "agent-sessions";
  fs::create_directories(sessions);
  struct Entry {
    const char* name;
    long age;
    bool kept;
  };
  const Entry entries[] = {
      {"fresh.json", 0, true},
      {"almost.json", 48 * 3600 - 60, true},
      {"old.json", 48 * 3600 + 60, false},
      {"old.json.tmp", 48 * 3600 + 60, false},
      {"old-audit.jsonl", 30 * 24 * 3600, false},
  };
  for (const auto& e : entries) {
    std::ofstream(sessions / e.name) << "{}";
    age_by(sessions / e.name, e.age);
  }
  fs::create_directories(sessions / "old-folder" / "inner");
  std::ofstream(sessions / "old-folder" / "inner" / "x.json") << "{}";
  age_by(sessions / "old-folder" / "inner" / "x.json", 50 * 3600);
  age_by(sessions / "old-folder", 50 * 3600);

  prune_saved_sessions(node.path());

  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(sessions / e.name), e.kept);
  }
  EXPECT_TRUE(fs::exists(sessions / "old-folder" / "inner" / "x.json"));
}

TEST(PruneSavedSessions, MissingFolderIsPassedOver) {
  pellix::testing::TempDir node;
  prune_saved_sessions(node.path());
  prune_saved_sessions(node / "does-not-exist");
  EXPECT_FALSE(fs::exists(node / "agent-sessions"));
}

}  // namespace
}  // namespace pellix::node
