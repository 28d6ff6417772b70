/*
 * Runs the acceptance checks of a project in a temporary folder and compares the outcomes: stage,
 * command, kept output and verdict. Commands come from three places, namely profiles stored in the
 * node folder, scripts detected from the project's own files, and checklist items in the request.
 * The full_control callback decides whether the last two may start. Limits are counted in
 * shortened seconds so that timeouts stay quick, and the final tests cover reading and merging
 * stored profiles without running anything.
 */
#include "src/node/agent/acceptance_checks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "exec-core/src/texts.hpp"
#include "src/node/agent/verify_profiles.hpp"
#include "src/platform/job.hpp"
#include "tests/node/agent/run_sync.hpp"
#include "tests/support/process_watch.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::node::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exec::CheckOutcome;
using pellix::testing::run_sync;

// The temporary root serves as the node folder and the project sits in share/proj beneath it, so a
// test can place files that exist but lie outside the project.
class ChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = tmp_ / "share" / "proj";
    fs::create_directories(project_);
    // Shrinks the unit in which limits are counted, not the limits: a limit of 5 expires after
    // half a second, while messages still say 5s.
    timings_.commands.second = 100ms;
  }
  void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    pellix::testing::write_test_file(p, bytes);
  }
  // Writes the whole file, so a second call in the same test replaces the earlier profiles.
  void store_profiles(std::string_view json) { put(tmp_ / "verify-profiles.json", json); }
  // Share and project path join to "work/proj", the key used in the stored profiles. Level 0 asks
  // for the quick check, level 1 for build, test and checklist. No full_control is set here, which
  // counts as not granted.
  ChecksRequest request(std::uint8_t level) {
    ChecksRequest r;
    r.project_dir = project_;
    r.node_dir = tmp_.path();
    r.share = "work";
    r.project_path = "proj";
    r.level = level;
    return r;
  }
  // A gate that reads `open` at every step.
  static std::function<bool()> gate(bool open) { return [open] { return open; }; }
  std::vector<CheckOutcome> run(ChecksRequest r) { return run_sync(run_acceptance_checks(std::move(r), timings_)); }

  pellix::testing::TempDir tmp_;
  fs::path project_;
  CheckTimings timings_;
};

TEST_F(ChecksTest, DefaultModeRunsOnlyStoredCommands) {
  // A project at the root of share "proj": its key is the share name and "/".
  store_profiles(R"({"proj/": {"fast": "echo ok"}, "work/proj": {"build": "echo b"}})");
  ChecksRequest r = request(0);
  r.share = "proj";
  r.project_path = "";
  const auto out = run(r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].stage, "快检");
  EXPECT_EQ(out[0].cmd, "echo ok");
  EXPECT_EQ(out[0].tail, "ok");
  EXPECT_TRUE(out[0].ok);
}

TEST_F(ChecksTest, FullControlRunsChecklistCommands) {
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  r.checks = {{"页面能打开", "echo page; echo warn >&2"}, {"失败项", "exit 4"}};
  const auto out = run(r);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].stage, "任务验收：页面能打开");
  // Standard output comes first, then a joining line break, then standard error: "page\n", "\n"
  // and "warn\n", with the white space at the end trimmed.
  EXPECT_EQ(out[0].tail, "page\n\nwarn");
  EXPECT_TRUE(out[0].ok);
  EXPECT_EQ(out[1].stage, "任务验收：失败项");
  EXPECT_EQ(out[1].tail, "");  // the joining line break is trailing white space
  EXPECT_FALSE(out[1].ok);
}

// Model-written commands (checklist items, project scripts) need full control
// at the moment they would start; only the user's stored commands run without.
TEST_F(ChecksTest, OutsideFullControlOnlyStoredCommandsStart) {
  // The script leaves a file behind if it ever runs, so its absence proves more than the reported
  // outcome does.
  put(project_ / "package.json", R"({"scripts": {"build": "touch built-by-script"}})");
  store_profiles(R"({"work/proj": {"build": "echo stored"}})");
  const std::string marker = (tmp_ / "item-ran").string();
  struct Case {
    const char* label;
    std::function<bool()> gate;
  };
  // The gate is copied along with the request, so the count is shared through a pointer. The first
  // query makes it 1 and answers true, the second makes it 2 and answers false.
  auto steps = std::make_shared<int>(0);
  const Case cases[] = {
      {"closed from the start", gate(false)},
      {"no gate given", nullptr},
      // Open while the run reads the profile, closed from the first step on.
      {"closed mid-run", [steps] { return ++*steps <= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChecksRequest r = request(1);
    r.full_control = c.gate;
    r.checks = {{"页面", "touch '" + marker + "'"}};
    const auto out = run(r);
    // A held command is still reported, as a failure with a fixed text, so a skipped check cannot
    // pass for a successful one.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].cmd, "echo stored");
    EXPECT_EQ(out[0].tail, "stored");
    EXPECT_EQ(out[1].stage, "任务验收：页面");
    EXPECT_EQ(out[1].tail, exec::texts::kHeldCheckTail);
    EXPECT_FALSE(out[1].ok);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(project_ / "built-by-script"));
  }
  // Detected under full control, then the gate closes: the script stays unrun.
  store_profiles("{}");
  *steps = 0;
  ChecksRequest r = request(1);
  // With no stored build to take its place, the detected script is chosen on the first query and
  // held on the next, just before it would start.
  r.full_control = [steps] { return ++*steps <= 1; };
  const auto out = run(r);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].cmd, "npm run build");
  EXPECT_EQ(out[0].tail, exec::texts::kHeldCheckTail);
  EXPECT_FALSE(fs::exists(project_ / "built-by-script"));
}

TEST_F(ChecksTest, NoProjectFolderGivesNoOutcome) {
  ChecksRequest r = request(1);
  r.project_dir.reset();
  r.checks = {{"x", "echo x"}};
  r.deliverables = {"a.txt"};
  // The process counter keeps running across tests, so only its change says whether this run
  // started anything.
  const auto before = platform::job_spawn_count();
  EXPECT_TRUE(run(r).empty());
  EXPECT_EQ(platform::job_spawn_count(), before);
}

// Detected commands come first, build before test, and the checklist follows. The typecheck script
// belongs to the quick check and so is missing from the level 1 outcomes.
TEST_F(ChecksTest, FullControlRunsDetectedCommandsThenChecklist) {
  put(project_ / "package.json",
      R"({"scripts": {"typecheck": "echo typed", "build": "echo built", "test": "echo tested"}})");
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  r.checks = {{"首页", "  echo home  "}};
  const auto out = run(r);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].stage, "构建检查");
  EXPECT_EQ(out[0].cmd, "npm run build");
  EXPECT_EQ(out[1].stage, "测试");
  EXPECT_EQ(out[1].cmd, "npm run test");
  EXPECT_EQ(out[2].cmd, "  echo home  ");  // as the step gives it; run trimmed
  EXPECT_EQ(out[2].tail, "home");
  EXPECT_TRUE(out[2].ok);
  // npm runs the scripts when it is installed; either way the step ran.
  if (out[0].ok) EXPECT_NE(out[0].tail.find("built"), std::string::npos) << out[0].tail;

  ChecksRequest quick = request(0);
  quick.full_control = gate(true);
  const auto q = run(quick);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].cmd, "npm run typecheck");
}

// Under full control stored members only adjust a detected profile. With no project file to detect
// from there is nothing to adjust, so no command runs, although the same entry would run without
// full control.
TEST_F(ChecksTest, FullControlWithoutMarkersIgnoresStoredCommands) {
  store_profiles(R"({"work/proj": {"fast": "echo stored", "build": "echo stored"}})");
  ChecksRequest r = request(0);
  r.full_control = gate(true);
  EXPECT_TRUE(run(r).empty());
  EXPECT_FALSE(checks_profile(r).has_value());
}

// Cargo.toml supplies the detected commands. The stored "off" removes the quick check, the stored
// build replaces the detected one after trimming, and the test command stays as detected.
TEST_F(ChecksTest, StoredMembersOverrideDetectedOnes) {
  put(project_ / "Cargo.toml", "[package]\nname = \"x\"\n");
  store_profiles(R"({"work/proj": {"fast": "off", "build": "  make all  ", "test": ""}})");
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  const auto p = checks_profile(r);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->fast.has_value());
  EXPECT_EQ(p->build, "make all");
  EXPECT_EQ(p->test, "cargo test --quiet");
  r.level = 0;
  EXPECT_TRUE(run(r).empty());  // the quick check is off
}

// A command of spaces alone must be reported as failed. Handed to a shell it would do nothing and
// succeed, and the item would count as passed.
TEST_F(ChecksTest, BlankCommandFailsWithoutAProcess) {
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  r.checks = {{"空", "   "}};
  const auto before = platform::job_spawn_count();
  const auto out = run(r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].tail, "闸没跑成：验收命令是空的");
  EXPECT_FALSE(out[0].ok);
  EXPECT_EQ(platform::job_spawn_count(), before);
}

TEST_F(ChecksTest, LongOutputKeepsItsTail) {
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  // printf repeats its format for each argument, and %.0s prints none of the argument itself, so
  // this yields exactly 1300 letters.
  r.checks = {{"长", "printf 'x%.0s' $(seq 1 1300)"}};
  const auto out = run(r);
  ASSERT_EQ(out.size(), 1u);
  // 1301 characters with the joining line break; the kept 1200 end in it.
  EXPECT_EQ(out[0].tail, "…（前文约 101 字略）\n" + std::string(1199, 'x'));
}

TEST_F(ChecksTest, StepPastItsLimitIsKilledWithItsTree) {
  timings_.item_secs = 5;  // half a second here
  const std::string pid_file = (tmp_ / "pid").string();
  ChecksRequest r = request(1);
  r.full_control = gate(true);
  // setsid moves the child into its own session, out of reach of a kill aimed at the step's
  // process group. The child writes its pid and then execs sleep, which keeps that pid, so the
  // file names the very process that must vanish. The second sleep keeps the step itself running
  // up to the limit.
  r.checks = {{"卡住", "setsid sh -c 'echo $$ > " + pid_file + "; exec sleep 300' & sleep 300"}};
  const auto out = run(r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].tail, "闸没跑成：命令超时（>5s）被收掉");
  EXPECT_FALSE(out[0].ok);
  const auto pids = pellix::testing::read_pids(pid_file, 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(pellix::testing::all_gone_within(pids, 2s));
}

TEST_F(ChecksTest, StepLimitsFollowLevelAndLabel) {
  // Each limit is made short in turn; the step that stops at it names it.
  struct Case {
    std::uint8_t level;
    bool item;
    std::uint64_t CheckTimings::*limit;
  } cases[] = {{0, false, &CheckTimings::quick_secs},
               {1, false, &CheckTimings::build_secs},
               {1, true, &CheckTimings::item_secs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level) * 10 + c.item);
    // Starts again from the defaults so that the previous case's short limit does not linger. That
    // also undoes the shortened second from SetUp, which is why it is set again.
    timings_ = CheckTimings{};
    timings_.commands.second = 100ms;
    // Only the limit under test becomes 3, about 0.3 seconds here, so ">3s" in the message shows
    // that this very limit was applied.
    timings_.*c.limit = 3;
    store_profiles(R"({"work/proj": {"fast": "sleep 300", "build": "sleep 300"}})");
    ChecksRequest r = request(c.level);
    if (c.item) {
      // Clears the stored build, which would otherwise run first and take the place of the
      // checklist item in out[0].
      store_profiles("{}");
      r.full_control = gate(true);
      r.checks = {{"项", "sleep 300"}};
    }
    const auto out = run(r);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].tail, "闸没跑成：命令超时（>3s）被收掉");
  }
}

TEST_F(ChecksTest, DeliverablesAreReconciledInsideTheProject) {
  put(project_ / "报告.md", "");             // empty under its full name
  put(project_ / "告.md", "text");           // present under a shorter variant
  put(project_ / "out" / "app.js", "x");
  fs::create_directories(project_ / "dist");
  put(tmp_ / "share" / "secret.txt", "outside");
  ChecksRequest r = request(1);
  // The last two names point at one real file outside the project, by relative and by absolute
  // path; both must count as missing. So must "dist", which exists but is a directory.
  r.deliverables = {"报告.md", "out/app.js", "dist", "none.txt", "../secret.txt", (tmp_ / "share" / "secret.txt").string()};
  const auto out = run(r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].stage, "产物对账");
  EXPECT_EQ(out[0].cmd, "产物对账（存在非空）: 报告.md; out/app.js; dist; none.txt; ../secret.txt; " +
                            (tmp_ / "share" / "secret.txt").string());
  // Only missing names are listed, in request order. "报告.md" is not among them: the file of that
  // name is empty, but "告.md", the name without its first character, has content and stands in for
  // it.
  EXPECT_EQ(out[0].tail, "缺失: dist; none.txt; ../secret.txt; " + (tmp_ / "share" / "secret.txt").string());
  EXPECT_FALSE(out[0].ok);

  const CheckOutcome all = check_artifacts(project_, {"报告.md", "out/app.js"});
  EXPECT_EQ(all.tail, "2 件全在");
  EXPECT_TRUE(all.ok);
}

TEST(VerifyProfilesTest, StoredMembersAreReadByExactKey) {
  pellix::testing::TempDir tmp;
  auto write = [&](std::string_view text) { pellix::testing::write_test_file(tmp / "verify-profiles.json", text); };
  EXPECT_TRUE(load_verify_profile(tmp.path(), "w", "a").is_null());  // no file
  // Two of these are valid JSON but not objects, and the last is cut off. Each must read as null,
  // just as a missing file does, instead of throwing.
  for (std::string_view broken : {"not json", "[1,2]", "\"text\"", "{\"w/a\": 1"}) {
    SCOPED_TRACE(broken);
    write(broken);
    EXPECT_TRUE(load_verify_profile(tmp.path(), "w", "a").is_null());
  }
  // The first key holds a single backslash once the JSON is decoded. The two spellings stay
  // separate entries, so path separators are not normalised, and "w/a" matches neither although
  // both begin with it.
  write(R"({"w/a\\b": {"fast": "x"}, "w/a/b": {"fast": "y"}})");
  EXPECT_EQ(load_verify_profile(tmp.path(), "w", "a\\b")["fast"], "x");
  EXPECT_EQ(load_verify_profile(tmp.path(), "w", "a/b")["fast"], "y");
  EXPECT_TRUE(load_verify_profile(tmp.path(), "w", "a").is_null());
}

// Only the exact text "off" switches a member off; " off " is compared before trimming and becomes
// a command named off. Blank text and values that are not strings keep the detected command, and a
// stored test is added even where none was detected.
TEST(VerifyProfilesTest, MembersSwitchReplaceOrKeep) {
  const exec::VerifyProfile detected{"df", "db", std::nullopt};
  struct Case {
    Json stored;
    std::optional<std::string> fast, build, test;
  } cases[] = {
      {nullptr, "df", "db", std::nullopt},
      {Json{{"fast", "off"}}, std::nullopt, "db", std::nullopt},
      {Json{{"fast", " off "}}, "off", "db", std::nullopt},
      {Json{{"build", "  b2 "}, {"test", "t2"}}, "df", "b2", "t2"},
      {Json{{"fast", ""}, {"build", "   "}, {"test", 3}}, "df", "db", std::nullopt},
      {Json{{"fast", Json::array({"x"})}, {"build", nullptr}}, "df", "db", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.stored));
    const exec::VerifyProfile p = parse_verify_profile(detected, c.stored);
    EXPECT_EQ(p.fast, c.fast);
    EXPECT_EQ(p.build, c.build);
    EXPECT_EQ(p.test, c.test);
  }
}

}  // namespace
}  // namespace pellix::node::agent
