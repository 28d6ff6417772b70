#include "src/node/tools/tool_dispatch.hpp"

#include <gtest/gtest.h>

#include "exec-core/src/text_utils.hpp"
#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/node/tools/file_tool_call.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"

namespace pellix::tools {
namespace {

using ToolDispatchTest = DispatchFixture;

TEST_F(ToolDispatchTest, NamesOutsideTheCatalogue) {
  ctx_.backends = recording_backends();
  write_config({.mode = "full", .browser_tasks = true});
  for (const char* name : {"READ_FILE", "Read_file", "Browser.open", "report", "recall", "ask_user", "todo",
                           "propose_plan", "code.exec", "", "browser", "web_fetch "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(name), fill(texts::kUnknownTool, name));
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(ToolDispatchTest, BrowserGates) {
  ctx_.backends = recording_backends();
  struct Case {
    const char* label;
    ConfigShape shape;
    bool remove_config;
    std::string_view want;  // empty: reaches the browser tool
  };
  const Case cases[] = {
      {"browser tasks off, full control", {.mode = "full", .browser_tasks = false}, false, texts::kBrowserTasksOff},
      {"unreadable configuration", {.mode = "full", .browser_tasks = true}, true, texts::kBrowserTasksOff},
      {"mode in other case", {.mode = "Full", .browser_tasks = true}, false, texts::kBrowserNeedsFull},
      {"default mode", {.mode = "", .browser_tasks = true}, false, texts::kBrowserNeedsFull},
      {"both open", {.mode = "full", .browser_tasks = true}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_config(c.shape);
    if (c.remove_config) fs::remove(config_path_);
    const ToolOutcome out = call("browser.nonsense");
    if (c.want.empty()) {
      EXPECT_TRUE(out.ok);
      EXPECT_EQ(calls(), std::vector<std::string>{"browser browser.nonsense for s1"});
    } else {
      EXPECT_EQ(out.error, c.want);
      EXPECT_TRUE(calls().empty());
    }
  }
  // A browser screenshot is stored as a file; other actions are not.
  calls_.clear();
  EXPECT_EQ(success("browser.screenshot"), (Json{{"ok", true}, {"image", "shot.png"}}));
  EXPECT_EQ(calls(), (std::vector<std::string>{"browser browser.screenshot for s1", "save for s1"}));
}

TEST_F(ToolDispatchTest, ComputerToolsNeedFullControl) {
  ctx_.backends = recording_backends();
  for (const char* name : {"run_cmd", "screen_shot", "mouse", "keyboard"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(name, Json{{"command", "rm -rf /"}}), texts::kToolNeedsFull);
  }
  fs::remove(config_path_);
  EXPECT_EQ(refusal("run_cmd"), texts::kToolNeedsFull);
  EXPECT_TRUE(calls().empty());  // nothing touched the screen, the input or a process

  write_config({.mode = "full"});
  EXPECT_EQ(success("mouse", Json{{"x", 1}}), (Json{{"by", "mouse"}}));
  EXPECT_EQ(refusal("keyboard"), fill(texts::kKeyboardThreadDied, "boom"));
  EXPECT_EQ(success("screen_shot"), (Json{{"ok", true}, {"image", "shot.png"}}));
  EXPECT_EQ(success("run_cmd", Json{{"command", "ls"}}), (Json{{"by", "run_cmd"}}));
  const auto c = calls();
  EXPECT_EQ(c.back(), "run_cmd {\"command\":\"ls\"} in " + (rw_ / "proj").string());
  EXPECT_EQ(std::count(c.begin(), c.end(), "locate work/proj"), 4);
}

TEST_F(ToolDispatchTest, MissingBackends) {
  write_config({.mode = "full", .browser_tasks = true});
  for (const char* name : {"run_cmd", "screen_shot", "mouse", "keyboard", "web_fetch", "web_search", "douyin.video",
                           "browser.open"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(name), fill(texts::kToolMissing, name));
  }
  ctx_.backends = recording_backends();
  EXPECT_EQ(success("web_fetch", Json{{"url", "http://127.0.0.1/"}}), (Json{{"by", "web_fetch"}}));
}

TEST_F(ToolDispatchTest, FileToolArguments) {
  put(rw_ / "a" / "b" / "c.txt", "deep");
  // Backslashes become slashes; a missing or non-string path is the share itself.
  EXPECT_EQ(success("read_file", Json{{"path", "a\\b\\c.txt"}})["kind"], "text");
  EXPECT_EQ(success("list_files", Json{{"path", 5}})["total"], 1);
  EXPECT_EQ(success("list_files")["total"], 1);
  // write_file creates the parent folders, and a failing mkdir of one that exists does not stop it.
  EXPECT_EQ(success("write_file", Json{{"path", "x/y/z.txt"}, {"text", "hi"}})["size"], 2);
  EXPECT_EQ(content(rw_ / "x" / "y" / "z.txt"), "hi");
  EXPECT_EQ(success("write_file", Json{{"path", "a/new.txt"}})["size"], 0);
  EXPECT_EQ(content(rw_ / "a" / "new.txt"), "");
  // Only the named arguments reach the operation.
  EXPECT_EQ(success("write_file", Json{{"path", "b64.txt"}, {"b64", base64_encode("nope")}, {"text", "yes"}})["size"], 3);
  EXPECT_EQ(content(rw_ / "b64.txt"), "yes");
  EXPECT_EQ(refusal("rename", Json{{"path", "b64.txt"}}), texts::kBadNewName);
  EXPECT_EQ(refusal("search", Json{{"path", ""}}), texts::kNoPattern);
  EXPECT_EQ(success("search", Json{{"pattern", "deep"}, {"glob", "*.txt"}})["lines"],
            (Json::array({"a/b/c.txt:1:deep"})));
  EXPECT_EQ(success("mkdir", Json{{"path", "m"}}).contains("mtime"), true);
  EXPECT_EQ(success("delete", Json{{"path", "m"}}), (Json{{"ok", true}}));
  // The share name is the session's, whatever the arguments say.
  ctx_.share = "docs";
  EXPECT_EQ(refusal("write_file", Json{{"path", "f.txt"}, {"share", "work"}}), texts::kReadOnly);
}

TEST_F(ToolDispatchTest, ReadFilePaging) {
  put(rw_ / "lines.txt", "one\ntwo\nthree\n");
  const std::string text = "one\ntwo\nthree\n";
  struct Case {
    const char* label;
    Json extra;
    std::uint64_t offset, limit;
  };
  const Case cases[] = {
      {"no paging arguments", Json::object(), 1, 0},
      {"offset 0", Json{{"offset", 0}}, 1, 0},
      {"negative offset", Json{{"offset", -2}}, 1, 0},
      {"fractional offset", Json{{"offset", 2.5}}, 1, 0},
      {"offset as text", Json{{"offset", "3"}}, 1, 0},
      {"second line only", Json{{"offset", 2}, {"limit", 1}}, 2, 1},
      {"negative limit", Json{{"offset", 2}, {"limit", -1}}, 2, 0},
      {"past the end", Json{{"offset", 9}}, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json args = c.extra;
    args["path"] = "lines.txt";
    const Json r = success("read_file", args);
    EXPECT_EQ(r["text"], exec::page_file_text(text, c.offset, c.limit));
    EXPECT_EQ(r["encoding"], "utf-8");
  }
  put(rw_ / "pic.png", "\x89PNG");
  const Json img = success("read_file", Json{{"path", "pic.png"}, {"offset", 2}});
  EXPECT_EQ(img["b64"], base64_encode("\x89PNG"));
  EXPECT_FALSE(img.contains("text"));
}

TEST_F(ToolDispatchTest, OddArgumentsDoNotCrash) {
  ctx_.backends = recording_backends();
  write_config({.mode = "full", .browser_tasks = true});
  for (const Json& args : {Json(nullptr), Json(7), Json::array({1, 2}), Json("path"),
                           Json{{"path", Json::object()}, {"offset", Json::array()}}}) {
    for (const char* name : {"read_file", "list_files", "write_file", "search", "mkdir", "delete", "rename",
                             "browser.open", "mouse", "web_fetch", "nope"}) {
      SCOPED_TRACE(std::string(name) + " " + dump_json(args));
      (void)call(name, args);
    }
  }
  ctx_.config.reset();  // no store at all: gates closed, no shares
  EXPECT_EQ(refusal("run_cmd"), texts::kToolNeedsFull);
  EXPECT_EQ(refusal("read_file", Json{{"path", "a"}}), texts::kNoShares);
}

}  // namespace
}  // namespace pellix::tools

namespace pellix::tools {
namespace {

TEST(FileToolCall, Mapping) {
  struct Case {
    const char* tool;
    Json args;
    const char* op;
    Json want;
  };
  const Case cases[] = {
      {"read_file", Json{{"offset", 3}, {"limit", 2}, {"share", "x"}}, "read", Json{{"share", "s"}, {"path", "p/q"}}},
      {"list_files", Json{{"offset", 1}}, "list", Json{{"share", "s"}, {"path", "p/q"}}},
      {"search", Json{{"pattern", 5}, {"glob", nullptr}}, "search",
       Json{{"share", "s"}, {"path", "p/q"}, {"pattern", 5}, {"glob", nullptr}}},
      {"search", Json::object(), "search", Json{{"share", "s"}, {"path", "p/q"}}},
      {"write_file", Json{{"text", 9}, {"encoding", "gb18030"}}, "write", Json{{"share", "s"}, {"path", "p/q"}, {"text", 9}}},
      {"write_file", Json::object(), "write", Json{{"share", "s"}, {"path", "p/q"}, {"text", ""}}},
      {"rename", Json::object(), "rename", Json{{"share", "s"}, {"path", "p/q"}, {"to", ""}}},
      {"mkdir", Json{{"to", "x"}}, "mkdir", Json{{"share", "s"}, {"path", "p/q"}}},
      {"delete", Json::object(), "delete", Json{{"share", "s"}, {"path", "p/q"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto call = file_tool_call(c.tool, "s", "p/q", c.args);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->op, c.op);
    EXPECT_EQ(call->args, c.want);
  }
  EXPECT_FALSE(file_tool_call("run_cmd", "s", "p", Json::object()));
  EXPECT_FALSE(file_tool_call("Read_file", "s", "p", Json::object()));
  const auto write = file_tool_call("write_file", "s", "a/b/c.txt", Json::object());
  EXPECT_EQ(write->mkdirs_first, (std::vector<Json>{Json{{"share", "s"}, {"path", "a/b"}}}));
  EXPECT_TRUE(file_tool_call("write_file", "s", "c.txt", Json::object())->mkdirs_first.empty());
  EXPECT_TRUE(file_tool_call("read_file", "s", "a/b/c.txt", Json::object())->mkdirs_first.empty());
}

}  // namespace
}  // namespace pellix::tools
