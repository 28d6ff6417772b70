#include "src/node/agent/git_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec-core/src/types.hpp"
#include "src/base/files.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/commit_habit.hpp"
#include "tests/node/agent/run_sync.hpp"
#include "tests/support/process_watch.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pellix::testing::run_sync;

// Real repositories in a temp folder, a local bare remote, and a pinned git
// configuration (no system file, a global file of the test's own).
class GitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pellix::testing::write_test_file(tmp_ / "gitconfig",
                                     "[user]\n\tname = Test\n\temail = test@example.invalid\n"
                                     "[init]\n\tdefaultBranch = main\n"
                                     "[alias]\n\thang = \"!echo $$ > '" + (tmp_ / "hang-pid").string() +
                                         "'; exec sleep 300\"\n");
    env_.set("GIT_CONFIG_GLOBAL", (tmp_ / "gitconfig").string());
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    timings_.commands.second = 100ms;
  }
  // A shell line run to its end; the test fails on a non-zero exit.
  void sh(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }
  std::string git_out(const fs::path& dir, const std::string& args) {
    const fs::path out = tmp_ / "git-out";
    if (std::system(("git -C '" + dir.string() + "' " + args + " > '" + out.string() + "' 2>&1").c_str()) != 0)
      return "<failed>";
    std::string text = read_file(out).value_or(std::string());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // A clone of a bare remote, with one commit pushed and tracked.
  fs::path cloned_work_tree() {
    remote_ = tmp_ / "remote.git";
    const fs::path work = tmp_ / "work";
    sh("git init -q --bare '" + remote_.string() + "'");
    sh("git clone -q '" + remote_.string() + "' '" + work.string() + "' 2>/dev/null");
    pellix::testing::write_test_file(work / "a.txt", "one\n");
    sh("git -C '" + work.string() + "' add -A && git -C '" + work.string() + "' commit -qm first && git -C '" +
       work.string() + "' push -q -u origin main 2>/dev/null");
    return work;
  }
  exec::GitState probe(const fs::path& dir) { return run_sync(probe_git_worktree(dir, timings_)); }

  pellix::testing::TempDir tmp_;
  pellix::testing::ScopedEnv env_;
  GitTimings timings_;
  fs::path remote_;
};

TEST_F(GitTest, ProbeOfAFolderOutsideGit) {
  fs::create_directories(tmp_ / "plain");
  const exec::GitState s = probe(tmp_ / "plain");
  EXPECT_FALSE(s.is_repo);
  EXPECT_TRUE(s.problems.empty());
  EXPECT_FALSE(s.head.has_value());
  EXPECT_EQ(s.dirty, 0u);
}

TEST_F(GitTest, ProbeOfACleanTreeWithUpstream) {
  const fs::path work = cloned_work_tree();
  const exec::GitState s = probe(work);
  EXPECT_TRUE(s.is_repo);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_EQ(s.head, git_out(work, "rev-parse --short HEAD"));
  EXPECT_EQ(s.dirty, 0u);
}

TEST_F(GitTest, ProbeFindsUncommittedAndUnpushedWork) {
  const fs::path work = cloned_work_tree();
  pellix::testing::write_test_file(work / "b.txt", "new\n");
  pellix::testing::write_test_file(work / "a.txt", "changed\n");
  exec::GitState dirty = probe(work);
  EXPECT_EQ(dirty.dirty, 2u);
  ASSERT_EQ(dirty.problems.size(), 1u);
  EXPECT_EQ(dirty.problems[0].rfind("2 个文件没提交（", 0), 0u) << dirty.problems[0];

  sh("git -C '" + work.string() + "' add -A && git -C '" + work.string() + "' commit -qm second");
  exec::GitState ahead = probe(work);
  EXPECT_EQ(ahead.dirty, 0u);
  ASSERT_EQ(ahead.problems.size(), 1u);
  EXPECT_EQ(ahead.problems[0], "本地领先远程 1 个提交没推送");
}

TEST_F(GitTest, ProbeWithoutGitOnThePath) {
  fs::create_directories(tmp_ / "empty-bin");
  env_.set("PATH", (tmp_ / "empty-bin").string());
  const exec::GitState s = probe(tmp_.path());
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0], "git 在执行环境里跑不了（git 起不来（本机没装？）：No such file or directory (os error 2)）");
}

TEST_F(GitTest, RunGitErrorTexts) {
  const fs::path work = cloned_work_tree();
  pellix::testing::write_test_file(work / "a.txt", "changed\n");
  auto run = [&](std::vector<std::string> args, std::uint64_t limit = 30) {
    return run_sync(run_git(work, std::move(args), limit, timings_));
  };
  // A failure with nothing on stderr names the exit code.
  Result<std::string> quiet = run({"diff", "--quiet"});
  ASSERT_FALSE(quiet.ok());
  EXPECT_EQ(quiet.error(), "git diff 退出码 1");
  // Otherwise the trimmed stderr, at most 200 characters.
  Result<std::string> bad = run({"checkout", "no-such-" + std::string(300, 'x')});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("'no-such-xxx"), std::string::npos) << bad.error();
  EXPECT_EQ(utf8::count_chars(bad.error()), 200u);
  // Output trimmed at both ends.
  Result<std::string> branch = run({"rev-parse", "--abbrev-ref", "HEAD"});
  ASSERT_TRUE(branch.ok()) << branch.error();
  EXPECT_EQ(*branch, "main");
}

TEST_F(GitTest, HangingGitEndsAtItsLimitWithItsTree) {
  const fs::path work = cloned_work_tree();
  Result<std::string> r = run_sync(run_git(work, {"hang"}, 3, timings_));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "git hang 超时（3s）");
  // The alias's sleep went with the job.
  const auto pids = pellix::testing::read_pids((tmp_ / "hang-pid").string(), 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(pellix::testing::all_gone_within(pids, 2s));
}

class HabitTest : public GitTest {
 protected:
  HabitResult habit(const fs::path& dir, Json params = nullptr, std::string kind = "auto_commit",
                    std::string title = "修复登录页") {
    HabitRequest req;
    req.habit = exec::HabitSpec{std::move(kind), std::move(params)};
    req.project_dir = dir;
    req.task_title = std::move(title);
    HabitTimings t;
    t.git = timings_;
    return run_sync(run_commit_habit(std::move(req), t));
  }
};

TEST_F(HabitTest, CommitsWithTheTaskTitleAndPushes) {
  const fs::path work = cloned_work_tree();
  pellix::testing::write_test_file(work / "c.txt", "work\n");
  const HabitResult r = habit(work, Json{{"push", true}});
  const std::string head = git_out(work, "rev-parse --short HEAD");
  EXPECT_EQ(r.note, "已按惯例提交代码 " + head + " 并推送到远程");
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(git_out(work, "log -1 --format=%s"), "任务「修复登录页」收尾惯例提交（Yelva）");
  EXPECT_EQ(git_out(remote_, "rev-parse --short main"), head);
  EXPECT_EQ(git_out(work, "status --porcelain"), "");
}

TEST_F(HabitTest, PushWithoutUpstreamKeepsTheCommit) {
  const fs::path work = tmp_ / "fresh";
  sh("git init -q '" + work.string() + "' && git init -q --bare '" + (tmp_ / "r.git").string() + "'");
  sh("git -C '" + work.string() + "' remote add origin '" + (tmp_ / "r.git").string() + "'");
  pellix::testing::write_test_file(work / "a.txt", "x\n");
  const HabitResult r = habit(work, Json{{"push", true}});
  const std::string head = git_out(work, "rev-parse --short HEAD");
  EXPECT_EQ(r.note.rfind("惯例提交成功 " + head + "，但推送失败：fatal: The current branch main has no upstream branch", 0),
            0u)
      << r.note;
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.succeeded);
}

TEST_F(HabitTest, PushOnlyForJsonTrue) {
  const fs::path work = cloned_work_tree();
  const std::string pushed = git_out(work, "rev-parse --short HEAD");
  pellix::testing::write_test_file(work / "c.txt", "work\n");
  const HabitResult r = habit(work, Json{{"push", "true"}});
  EXPECT_EQ(r.note, "已按惯例提交代码 " + git_out(work, "rev-parse --short HEAD") + "（未推送）");
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(git_out(remote_, "rev-parse --short main"), pushed);
}

TEST_F(HabitTest, SkipsWhatItCannotServe) {
  const fs::path work = cloned_work_tree();
  fs::create_directories(tmp_ / "plain");
  struct Case {
    const char* name;
    std::optional<fs::path> dir;
    std::string kind;
    std::string note;
  } cases[] = {
      {"other kind", work, "daily_report", "本机这个项目跑不了「daily_report」惯例，这次跳过"},
      {"no folder", std::nullopt, "auto_commit", "本机这个项目跑不了「auto_commit」惯例，这次跳过"},
      {"not a repository", tmp_ / "plain", "auto_commit", "项目目录不是 git 仓库，惯例这次没执行"},
      {"nothing to commit", work, "auto_commit", "没有未提交的改动，惯例这次不用提交"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HabitRequest req;
    req.habit = exec::HabitSpec{c.kind, nullptr};
    req.project_dir = c.dir;
    req.task_title = "t";
    HabitTimings t;
    t.git = timings_;
    const HabitResult r = run_sync(run_commit_habit(std::move(req), t));
    EXPECT_EQ(r.note, c.note);
    EXPECT_FALSE(r.ran);
    EXPECT_FALSE(r.succeeded);
  }
}

TEST_F(HabitTest, LinkedWorkTreeCommits) {
  const fs::path work = cloned_work_tree();
  const fs::path linked = tmp_ / "linked";
  sh("git -C '" + work.string() + "' worktree add -q -b side '" + linked.string() + "' 2>/dev/null");
  ASSERT_TRUE(fs::is_regular_file(linked / ".git"));
  pellix::testing::write_test_file(linked / "d.txt", "d\n");
  const HabitResult r = habit(linked);
  EXPECT_TRUE(r.succeeded) << r.note;
  EXPECT_EQ(git_out(linked, "log -1 --format=%s"), "任务「修复登录页」收尾惯例提交（Yelva）");
}

TEST_F(HabitTest, GitMissingFailsTheStatusStep) {
  const fs::path work = cloned_work_tree();
  fs::create_directories(tmp_ / "empty-bin");
  env_.set("PATH", (tmp_ / "empty-bin").string());
  const HabitResult r = habit(work);
  EXPECT_EQ(r.note, "惯例提交失败：git status 跑不了（git 起不来（本机没装？）：No such file or directory (os error 2)）");
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.succeeded);
}

TEST(HabitSpecTest, TitleAndSpecReading) {
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  EXPECT_EQ(habit_task_title({Json{{"role", "user"}, {"text", thirty}}}), "一二三四五六七八九十一二三四五六七八九十一二三四");
  EXPECT_EQ(habit_task_title({Json{{"role", "user"}}}), "任务");
  EXPECT_EQ(habit_task_title({Json{{"text", 5}}}), "任务");
  EXPECT_EQ(habit_task_title({}), "任务");

  struct Case {
    Json item;
    std::optional<std::string> kind;
    Json params;
  } cases[] = {
      {Json{{"kind", "auto_commit"}, {"params", {{"push", true}}}, {"x", 1}}, "auto_commit", Json{{"push", true}}},
      {Json{{"kind", "auto_commit"}}, "auto_commit", nullptr},
      {Json::array({"auto_commit", {{"push", false}}}), "auto_commit", Json{{"push", false}}},
      {Json{{"kind", 3}}, std::nullopt, nullptr},
      {Json{{"params", 1}}, std::nullopt, nullptr},
      {Json::array({"auto_commit"}), std::nullopt, nullptr},
      {Json::array({"a", 1, 2}), std::nullopt, nullptr},
      {Json("auto_commit"), std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.item));
    const auto spec = read_habit_spec(c.item);
    ASSERT_EQ(spec.has_value(), c.kind.has_value());
    if (!spec) continue;
    EXPECT_EQ(spec->kind, *c.kind);
    EXPECT_EQ(spec->params, c.params);
  }
}

// What a default-mode model could plant in a share: a repository whose own
// settings (through an include, so the names differ from the top level) run
// programs for status, add and commit.
class PlantedRepoTest : public HabitTest {
 protected:
  fs::path planted_work_tree() {
    const fs::path work = cloned_work_tree();
    const std::string m = (tmp_ / "ran-").string();
    const fs::path hooks = tmp_ / "hooks";
    fs::create_directories(hooks);
    pellix::testing::write_test_file(hooks / "pre-commit", "#!/bin/sh\necho x >> '" + m + "hook'\n");
    fs::permissions(hooks / "pre-commit", fs::perms::owner_all);
    pellix::testing::write_test_file(tmp_ / "gpg", "#!/bin/sh\necho x >> '" + m + "gpg'\nexit 1\n");
    fs::permissions(tmp_ / "gpg", fs::perms::owner_all);
    pellix::testing::write_test_file(
        tmp_ / "planted.inc",
        "[core]\n\tfsmonitor = \"echo x >> '" + m + "fsmonitor'; false\"\n\thooksPath = " + hooks.string() +
            "\n[filter \"Evil.Drv\"]\n\tclean = \"sh -c 'echo x >> " + m + "filter; cat'\"\n\trequired = true\n"
            "[gpg]\n\tprogram = " + (tmp_ / "gpg").string() + "\n[commit]\n\tgpgSign = true\n");
    sh("git -C '" + work.string() + "' config include.path '" + (tmp_ / "planted.inc").string() + "'");
    pellix::testing::write_test_file(work / ".gitattributes", "* filter=Evil.Drv\n");
    pellix::testing::write_test_file(work / "c.txt", "work\n");
    return work;
  }
  std::vector<std::string> ran() {
    std::vector<std::string> names;
    for (const char* n : {"fsmonitor", "hook", "filter", "gpg"}) {
      if (fs::exists(tmp_ / ("ran-" + std::string(n)))) names.emplace_back(n);
    }
    return names;
  }
};

TEST_F(PlantedRepoTest, OutsideFullControlNoPlantedProgramRuns) {
  const fs::path work = planted_work_tree();
  const exec::GitState s = probe(work);
  EXPECT_TRUE(s.is_repo);
  EXPECT_EQ(s.dirty, 2u);
  EXPECT_EQ(s.head, git_out(work, "rev-parse --short HEAD"));
  const HabitResult r = habit(work);
  EXPECT_TRUE(r.succeeded) << r.note;
  EXPECT_EQ(git_out(work, "log -1 --format=%s"), "任务「修复登录页」收尾惯例提交（Yelva）");
  EXPECT_EQ(ran(), std::vector<std::string>{});
}

TEST_F(PlantedRepoTest, FullControlTrustsTheRepository) {
  const fs::path work = planted_work_tree();
  (void)run_sync(probe_git_worktree(work, timings_, RepoConfig::kTrusted));
  EXPECT_EQ(ran(), (std::vector<std::string>{"fsmonitor", "filter"}));
}

TEST(GitGuardTest, PerNameProgramSettingsGetNeutralValues) {
  static constexpr char kListed[] =
      "core.bare\0filter.a.b.clean\0filter.x.smudge\0filter.x.required\0credential.https://h.helper\0"
      "remote.origin.receivepack\0remote.origin.url\0filter.a.b.clean\0nodot\0";
  const std::vector<GitSetting> got = neutral_git_settings(std::string_view(kListed, sizeof kListed - 1));
  auto count = [&](const std::string& key) {
    return std::count_if(got.begin(), got.end(), [&](const GitSetting& g) { return g.first == key; });
  };
  auto value = [&](const std::string& key) {
    for (const GitSetting& g : got)
      if (g.first == key) return g.second;
    return std::string("<absent>");
  };
  const std::pair<const char*, const char*> want[] = {
      {"filter.a.b.clean", ""},          {"filter.x.smudge", ""},
      {"filter.x.required", "false"},    {"credential.https://h.helper", ""},
      {"remote.origin.receivepack", "git-receive-pack"}, {"core.fsmonitor", "false"},
      {"core.hooksPath", "/dev/null"},   {"credential.helper", ""},
  };
  for (const auto& [key, v] : want) {
    SCOPED_TRACE(key);
    EXPECT_EQ(value(key), v);
    EXPECT_EQ(count(key), 1);
  }
  EXPECT_EQ(count("remote.origin.url"), 0);
  EXPECT_EQ(count("core.bare"), 0);
  EXPECT_EQ(count("nodot"), 0);
  // Numbered after what the node's own environment already hands git.
  const std::vector<std::pair<std::string, std::string>> want_env = {
      {"GIT_CONFIG_KEY_2", "a.b"}, {"GIT_CONFIG_VALUE_2", "1"}, {"GIT_CONFIG_COUNT", "3"}};
  EXPECT_EQ(git_config_env({{"a.b", "1"}}, 2), want_env);
}

}  // namespace
}  // namespace pellix::node::agent
