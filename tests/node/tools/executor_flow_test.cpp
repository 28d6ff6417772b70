// One session's file work end to end through the executor, against a
// read-write and a read-only share configured in a temp home-node.toml.
#include <gtest/gtest.h>

#include "src/base/text_template.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"

namespace pellix::tools {
namespace {

using ExecutorFlowTest = DispatchFixture;

TEST_F(ExecutorFlowTest, WriteReadSearchRenameDelete) {
  std::string body;
  for (int i = 1; i <= 30; ++i) body += "line " + std::to_string(i) + (i == 17 ? " marker\n" : "\n");
  EXPECT_EQ(success("write_file", Json{{"path", "notes\\day1.md"}, {"text", body}})["size"], body.size());

  const Json page = success("read_file", Json{{"path", "notes/day1.md"}, {"offset", 16}, {"limit", 2}});
  EXPECT_EQ(page["text"], "16\tline 16\n17\tline 17 marker\n（第 16~17 行，共 31 行；没读完，继续读给 offset=18）");

  EXPECT_EQ(success("search", Json{{"path", "notes"}, {"pattern", "mark(er|ed)"}})["lines"],
            Json::array({"day1.md:17:line 17 marker"}));

  EXPECT_TRUE(success("rename", Json{{"path", "notes/day1.md"}, {"to", "day-one.md"}}).contains("mtime"));
  EXPECT_FALSE(fs::exists(rw_ / "notes" / "day1.md"));

  EXPECT_EQ(success("delete", Json{{"path", "notes/day-one.md"}}), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(rw_ / "notes" / "day-one.md"));
  EXPECT_EQ(content(trash() / "files" / "day-one.md"), body);
  const std::string info = content(trash() / "info" / "day-one.md.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (rw_ / "notes" / "day-one.md").string() + "\nDeletionDate=", 0), 0u)
      << info;
}

TEST_F(ExecutorFlowTest, ReadOnlyShareAndLinksOut) {
  ctx_.share = "docs";
  EXPECT_EQ(refusal("write_file", Json{{"path", "x.txt"}, {"text", "no"}}), texts::kReadOnly);
  EXPECT_FALSE(fs::exists(ro_ / "x.txt"));

  ctx_.share = "work";
  put(outside_ / "secret.txt", "password=hunter2");
  fs::create_symlink(outside_ / "secret.txt", rw_ / "innocent.txt");
  put(rw_ / "plain.txt", "nothing");
  EXPECT_EQ(refusal("read_file", Json{{"path", "innocent.txt"}}), texts::kNotAuthorised);
  const Json found = success("search", Json{{"pattern", "password|nothing"}});
  EXPECT_EQ(found["lines"], Json::array({"plain.txt:1:nothing"}));
}

TEST_F(ExecutorFlowTest, FullControlAppliesOnTheNextCall) {
  put(outside_ / "far.txt", "far away");
  const std::string abs = (outside_ / "far.txt").string();
  // Default mode: the leading "/" is dropped and the path is looked up in the share.
  EXPECT_EQ(refusal("read_file", Json{{"path", abs}}), texts::kFileGone);
  EXPECT_EQ(refusal("run_cmd"), texts::kToolNeedsFull);

  write_config({.mode = "full"});
  EXPECT_EQ(success("read_file", Json{{"path", abs}})["text"], "1\tfar away\n（第 1~1 行，共 1 行，已到文件尾）");
  EXPECT_EQ(success("write_file", Json{{"path", (outside_ / "new" / "deep.txt").string()}, {"text", "x"}})["size"], 1);
  EXPECT_EQ(content(outside_ / "new" / "deep.txt"), "x");
  // Relative paths still mean the session's share.
  EXPECT_EQ(success("write_file", Json{{"path", "rel.txt"}, {"text", "r"}})["size"], 1);
  EXPECT_EQ(content(rw_ / "rel.txt"), "r");

  write_config({});
  EXPECT_EQ(refusal("read_file", Json{{"path", abs}}), texts::kFileGone);
}

}  // namespace
}  // namespace pellix::tools
