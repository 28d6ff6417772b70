#include "src/node/agent/saved_dialogues.hpp"

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/node/agent/task_screenshots.hpp"
#include "tests/node/agent/node_log_dir.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent {
namespace {

namespace fs = std::filesystem;
using testing::log_dir;

std::size_t log_count(const std::string& needle) {
  auto text = read_file(log_dir() / "node.log");
  if (!text) return 0;
  std::size_t n = 0;
  for (std::size_t p = text->find(needle); p != std::string::npos; p = text->find(needle, p + 1)) ++n;
  return n;
}

class SavedDialogues : public ::testing::Test {
 protected:
  void SetUp() override { (void)log_dir(); }
  fs::path dir() const { return node_.path() / "agent-sessions"; }
  pellix::testing::TempDir node_;
};

TEST_F(SavedDialogues, KeepsTheLast400AndReloadsThem) {
  std::vector<Json> messages;
  for (int i = 1; i <= 450; ++i) messages.push_back(Json{{"role", "user"}, {"text", std::to_string(i)}});
  save_session(node_.path(), "long", "work", "p", messages);
  EXPECT_FALSE(fs::exists(dir() / "long.json.tmp"));
  const auto back = load_session_messages(node_.path(), "long");
  ASSERT_EQ(back.size(), 400u);
  EXPECT_EQ(back.front()["text"], "51");
  EXPECT_EQ(back.back()["text"], "450");
  const Json saved = parse_json(read_file(dir() / "long.json").value_or("")).value_or(Json());
  EXPECT_EQ(saved["session_id"], "long");
  EXPECT_TRUE(saved["updated_ts"].is_number_unsigned());
}

TEST_F(SavedDialogues, OddFilesLoadAsNoMessages) {
  fs::create_directories(dir());
  pellix::testing::write_test_file(dir() / "str.json", R"({"messages":"x"})");
  pellix::testing::write_test_file(dir() / "cut.json", R"({"messages":[{"role")");
  pellix::testing::write_test_file(dir() / "other.json", R"({"session_id":"zzz","messages":[1]})");
  EXPECT_TRUE(load_session_messages(node_.path(), "str").empty());
  EXPECT_TRUE(load_session_messages(node_.path(), "missing").empty());
  EXPECT_TRUE(load_session_messages(node_.path(), "cut").empty());
  EXPECT_EQ(log_count("任务对话 cut 续聊档损坏（"), 1u);
  EXPECT_EQ(load_session_messages(node_.path(), "other"), std::vector<Json>{Json(1)});
}

TEST_F(SavedDialogues, IdsThatAreNotPlainFileNamesGetNoFiles) {
  for (const char* id : {"", ".", "..", "a\\b", "a/b", "c:d"}) {
    SCOPED_TRACE(id);
    save_session(node_.path(), id, "w", "", {Json{{"role", "user"}, {"text", "x"}}});
    append_audit_line(node_.path(), id, "run_cmd", Json::object(), true);
    EXPECT_TRUE(load_session_messages(node_.path(), id).empty());
  }
  EXPECT_FALSE(fs::exists(dir()) && !fs::is_empty(dir()));
}

TEST_F(SavedDialogues, AuditLineCutsArgumentsTo80Characters) {
  const Json args{{"path", "a.txt"}, {"text", std::string(300, 'x')}};
  append_audit_line(node_.path(), "s1", "write_file", args, false);
  const std::string text = read_file(dir() / "s1-audit.jsonl").value_or("");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const Json line = parse_json(text.substr(0, text.size() - 1)).value_or(Json());
  EXPECT_EQ(line["args"], dump_json(args).substr(0, 80));
  EXPECT_EQ(line["ok"], false);
  EXPECT_EQ(line["tool"], "write_file");
}

TEST_F(SavedDialogues, UnwritableFolderIsLoggedAndSkipped) {
  pellix::testing::write_test_file(dir(), "a file where the folder goes");
  save_session(node_.path(), "blocked", "w", "", {});
  EXPECT_EQ(log_count("任务对话 blocked 续聊档目录建不了（"), 1u);
  append_audit_line(node_.path(), "blocked", "run_cmd", Json::object(), true);
  EXPECT_EQ(log_count("任务对话 blocked 审计档写不进——留痕要真落，这里出声不静默"), 1u);
}

TEST(TaskScreenshots, EntriesNamingScreenshotsGetTheirPictures) {
  (void)log_dir();
  pellix::testing::TempDir node;
  fs::create_directories(node / "screens");
  pellix::testing::write_test_file(node / "screens" / "s1-1.png", "PNG");
  const std::vector<Json> in = {
      Json{{"role", "user"}, {"text", "a"}, {"img", "s1-1.png"}, {"images", {"old"}}},
      Json{{"role", "user"}, {"text", "b"}, {"img", "../x.png"}},
      Json{{"role", "user"}, {"text", "c"}, {"img", "gone-7.png"}},
      Json{{"role", "user"}, {"text", "d"}, {"img", 5}},
      Json("not an object"),
  };
  const auto out = collect_task_screenshots(node.path(), in);
  EXPECT_EQ(out[0], (Json{{"role", "user"}, {"text", "a"}, {"images", {"data:image/png;base64,UE5H"}}}));
  EXPECT_EQ(out[1], (Json{{"role", "user"}, {"text", "b"}}));
  EXPECT_EQ(out[2], (Json{{"role", "user"}, {"text", "c"}}));
  EXPECT_EQ(out[3], in[3]);
  EXPECT_EQ(out[4], in[4]);
  EXPECT_EQ(log_count("任务截图 gone-7.png 读不回（"), 1u);
  EXPECT_EQ(log_count("任务截图 ../x.png"), 0u);
}

}  // namespace
}  // namespace pellix::node::agent
