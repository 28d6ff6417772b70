#include "exec-core/src/git_state.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

GitProbeOutcome out(const char* text) { return GitProbeOutcome(std::string(text)); }
GitProbeOutcome err(const char* text) { return GitProbeOutcome(fail(text)); }

TEST(SummarizeGitStatus, Table) {
  using P = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<GitProbeOutcome> outcomes;
    bool is_repo;
    P problems;
    std::uint64_t dirty;
    std::optional<std::string> head;
  };
  const Case cases[] = {
      {"no outcomes", {}, false, {}, 0, std::nullopt},
      {"not a repository",
       {err("fatal: not a git repository (or any of the parent directories): .git"), out(" M a.txt\n")},
       false, {}, 0, std::nullopt},
      {"not a repo, any case", {err("Fatal: Not A Git Repo here")}, false, {}, 0, std::nullopt},
      {"git does not run", {err("'git' 不是内部或外部命令"), out(" M a.txt\n")}, true,
       {"git 在执行环境里跑不了（'git' 不是内部或外部命令）"}, 0, std::nullopt},
      {"git does not run, empty error", {err("")}, true, {"git 在执行环境里跑不了（）"}, 0, std::nullopt},
      {"clean main",
       {out("/p\n"), out(""), out("main\n"), out("0\n"), out("0\n"), out("abc1234\n")}, true, {}, 0, "abc1234"},
      {"five dirty files",
       {out("/p"), out(" M a.txt\n?? b.txt\n M c.txt\n D d.txt\nA  e.txt\n"), out("main")}, true,
       {"5 个文件没提交（a.txt、b.txt、c.txt 等）"}, 5, std::nullopt},
      {"three dirty files, CRLF and blank lines",
       {out("/p"), out(" M a.txt\r\n\r\n   \n?? b.txt\r\n M c.txt")}, true, {"3 个文件没提交（a.txt、b.txt、c.txt）"}, 3,
       std::nullopt},
      {"four dirty files", {out("/p"), out("?? a\n?? b\n?? c\n?? d\n")}, true, {"4 个文件没提交（a、b、c 等）"}, 4,
       std::nullopt},
      {"short porcelain lines", {out("/p"), out(" M \nx\n")}, true, {"2 个文件没提交（、x）"}, 2, std::nullopt},
      {"feature branch ahead and not pushed",
       {out("/p"), out(" M a.txt\n"), out("feature\n"), out("2\n"), out("1\n"), out("f00d\n")}, true,
       {"1 个文件没提交（a.txt）", "当前分支 feature 领先 main 2 个提交没并回", "本地领先远程 1 个提交没推送"}, 1, "f00d"},
      {"detached HEAD never ahead of main", {out("/p"), out(""), out("HEAD\n"), out("5"), out("0")}, true,
       {"HEAD 处于游离态，没在任何分支上"}, 0, std::nullopt},
      {"on main the count ahead is ignored", {out("/p"), out(""), out("main"), out("3"), out("2")}, true,
       {"本地领先远程 2 个提交没推送"}, 0, std::nullopt},
      {"no upstream", {out("/p"), out(""), out("dev"), out("1"), err("fatal: no upstream")}, true,
       {"当前分支 dev 领先 main 1 个提交没并回"}, 0, std::nullopt},
      {"count that is not a number", {out("/p"), out(""), out("dev"), out("abc"), out("+3\n")}, true,
       {"本地领先远程 3 个提交没推送"}, 0, std::nullopt},
      {"counts that do not read", {out("/p"), out(""), out("dev"), out("-1"), out("99999999999999999999")}, true, {}, 0,
       std::nullopt},
      {"count with a sign only", {out("/p"), out(""), out("dev"), out("+"), out("1 2")}, true, {}, 0, std::nullopt},
      {"without a branch the count ahead is unused", {out("/p"), out(""), err("x"), out("4"), out("0")}, true, {}, 0,
       std::nullopt},
      {"failed status adds nothing", {out("/p"), err("boom"), out("main"), out("0"), out("0"), err("no head")}, true, {},
       0, std::nullopt},
      {"repository without commits", {out("/p")}, true, {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GitState s = summarize_git_status(c.outcomes);
    EXPECT_EQ(s.is_repo, c.is_repo);
    EXPECT_EQ(s.problems, c.problems);
    EXPECT_EQ(s.dirty, c.dirty);
    EXPECT_EQ(s.head, c.head);
  }
}

TEST(SummarizeGitStatus, BadInputDoesNotCrash) {
  const GitState s = summarize_git_status({out("\xff"), out("\xe4\xb8\n\xff\xfe\xfd\xfc\n"), out("\xc3"), out("\xff")});
  EXPECT_TRUE(s.is_repo);
  EXPECT_EQ(s.dirty, 2u);
  EXPECT_EQ(s.problems.size(), 1u);  // the broken branch name gets no count ahead
  const GitState e = summarize_git_status({err("\xff not a git repository")});
  EXPECT_FALSE(e.is_repo);
}

TEST(GitStateJson, WireForm) {
  GitState s;
  s.is_repo = true;
  s.problems = {"a", "b"};
  s.dirty = 3;
  s.head = "abc";
  EXPECT_EQ(dump_json(git_state_json(s)), R"({"dirty":3,"gaps":["a","b"],"head":"abc","repo":true})");
  EXPECT_EQ(dump_json(git_state_json(GitState{})), R"({"dirty":0,"gaps":[],"head":null,"repo":false})");
}

TEST(LandingGapReminder, ListsFirstThreeProblems) {
  const std::string want =
      "[系统提醒] 收口检查发现改动还没落地：p1；p2；p3。现在直接调用工具把本任务的改动提交进 git 并并回主分支 main"
      "（有远程就推送）——只提交本任务清单内的改动，别把并行任务或用户的半场收进来；只说不做不算落地。缺口里不属于本任务的文件不要动；"
      "本任务改动确实都已提交并并回的，重新交底并在末尾另起一行写「本任务改动已落地」。真卡死（比如合并冲突解不动），说清卡在哪、需要用户做什么。";
  EXPECT_EQ(landing_gap_reminder({"p1", "p2", "p3", "p4", "p5"}), want);
  EXPECT_NE(landing_gap_reminder({"only"}).find("还没落地：only。"), std::string::npos);
}

}  // namespace
}  // namespace pellix::exec
