/*
 * Checks how the engine chooses the commands that verify a project and how it reports their
 * results. Marker files in the project lead to a profile with optional fast, build and test
 * commands. The profile, a level and the checklist's own checks then become a list of labelled
 * steps. Outcomes of those steps are turned into JSON for records and into reminder texts for the
 * model. The final test covers the shortened spellings tried for a deliverable's file name.
 */
#include "exec-core/src/checks.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

using Markers = std::vector<MarkerFile>;
using Opt = std::optional<std::string>;

// The name goes into the failure trace, since all cases of a table share the same assertions.
struct ChainCase {
  const char* name;
  Markers markers;
  std::optional<VerifyProfile> want;  // nullopt: no profile
};

// Runs one table for one platform. The presence of a profile is compared first, because the fields
// can be read only when there is one; a missing command must then be missing in the result too.
void expect_chains(const std::vector<ChainCase>& cases, HostOs os) {
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = detect_build_chain(c.markers, os);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->fast, c.want->fast);
    EXPECT_EQ(got->build, c.want->build);
    EXPECT_EQ(got->test, c.want->test);
  }
}

const VerifyProfile kCargo{"cargo check --quiet", "cargo build --quiet", "cargo test --quiet"};

TEST(DetectBuildChain, MarkerFiles) {
  const std::string scripts_all = R"({"scripts":{"typecheck":"tsc","build":"vite build","test":"vitest"}})";
  // The first recognised project file decides, even if it yields nothing: a broken or script-less
  // package.json isn't made up for by a Cargo.toml or go.mod beside it. Within package.json a
  // typecheck script comes first, then vue-tsc, then typescript, and both packages are tried
  // together with a tsconfig.json. The order of the markers in the list doesn't matter, as the
  // case with go.mod ahead of Cargo.toml shows.
  expect_chains(
      {
          {"no markers", {}, std::nullopt},
          {"package.json that is not JSON wins over Cargo.toml", {{"package.json", "{"}, {"Cargo.toml", ""}}, std::nullopt},
          {"package.json without scripts wins over go.mod", {{"package.json", "{}"}, {"go.mod", ""}}, std::nullopt},
          {"package.json that is an array", {{"package.json", "[1]"}}, std::nullopt},
          {"all three scripts, named not quoted", {{"package.json", scripts_all}},
           VerifyProfile{"npm run typecheck", "npm run build", "npm run test"}},
          {"only build", {{"package.json", R"({"scripts":{"build":"x"}})"}}, VerifyProfile{Opt(), "npm run build", Opt()}},
          {"blank scripts do not count",
           {{"package.json", R"({"scripts":{"typecheck":" ","build":"\t","test":"x"}})"}},
           VerifyProfile{Opt(), Opt(), "npm run test"}},
          {"a script that is not a string", {{"package.json", R"({"scripts":{"build":1,"test":"t"}})"}},
           VerifyProfile{Opt(), Opt(), "npm run test"}},
          {"vue-tsc wins over typescript with tsconfig",
           {{"package.json", R"({"devDependencies":{"typescript":"5","vue-tsc":null}})"}, {"tsconfig.json", ""}},
           VerifyProfile{"npx vue-tsc --noEmit", Opt(), Opt()}},
          {"typescript in dependencies", {{"package.json", R"({"dependencies":{"typescript":"5"}})"}, {"tsconfig.json", ""}},
           VerifyProfile{"npx tsc --noEmit", Opt(), Opt()}},
          {"typescript without tsconfig gives nothing", {{"package.json", R"({"dependencies":{"typescript":"5"}})"}},
           std::nullopt},
          {"blank typecheck falls back to tsconfig rule",
           {{"package.json", R"({"scripts":{"typecheck":""},"devDependencies":{"typescript":"5"}})"}, {"tsconfig.json", ""}},
           VerifyProfile{"npx tsc --noEmit", Opt(), Opt()}},
          {"Cargo.toml", {{"Cargo.toml", "[package]"}}, kCargo},
          {"Cargo.toml before go.mod", {{"go.mod", ""}, {"Cargo.toml", ""}}, kCargo},
          {"go.mod", {{"go.mod", ""}}, VerifyProfile{Opt(), "go build ./...", "go test ./..."}},
          {"pyproject.toml", {{"pyproject.toml", ""}}, VerifyProfile{Opt(), Opt(), "python -m pytest -q"}},
          {"names are case-sensitive", {{"cargo.toml", ""}, {"Package.json", "{"}}, std::nullopt},
          {"wrapper files alone are no project", {{"gradlew", ""}, {"gradlew.bat", ""}}, std::nullopt},
          {"tsconfig alone", {{"tsconfig.json", "{}"}}, std::nullopt},
      },
      HostOs::Windows);
}

TEST(DetectBuildChain, GradleLauncherByPlatform) {
  const Markers both = {{"settings.gradle", ""}, {"gradlew.bat", ""}, {"gradlew", ""}};
  // No wrapper for Linux is present here, so the second table falls back to the gradle found on
  // the path.
  const Markers bat_only = {{"build.gradle", "apply plugin: 'java'"}, {"gradlew.bat", ""}};
  const Markers kotlin_kts = {{"build.gradle.kts", "plugins { id(\"org.jetbrains.kotlin.android\") }"}, {"gradlew", ""}};
  // Neither wrapper is listed, and the word is found in the first build file although the second
  // one is empty.
  const Markers kotlin_groovy = {{"build.gradle", "apply plugin: 'kotlin-android'"}, {"build.gradle.kts", ""}};
  // The search is case-sensitive: the capital K doesn't match, so the Java compile task is
  // expected.
  const Markers upper_kotlin = {{"settings.gradle.kts", "Kotlin"}, {"build.gradle", "Kotlin"}};
  // Only the fast command depends on the language; build and test vary with the launcher alone.
  const auto gradle = [](const char* w, const char* task) {
    return VerifyProfile{std::string(w) + " " + task + " --quiet -x lint", std::string(w) + " assembleDebug --quiet",
                         std::string(w) + " testDebugUnitTest --quiet"};
  };
  expect_chains(
      {
          {"both wrappers", both, gradle(".\\gradlew.bat", "compileDebugJavaWithJavac")},
          {"bat only", bat_only, gradle(".\\gradlew.bat", "compileDebugJavaWithJavac")},
          {"kotlin in build.gradle.kts", kotlin_kts, gradle("./gradlew", "compileDebugKotlin")},
          {"kotlin in build.gradle", kotlin_groovy, gradle("gradle", "compileDebugKotlin")},
          {"case-sensitive kotlin test", upper_kotlin, gradle("gradle", "compileDebugJavaWithJavac")},
      },
      HostOs::Windows);
  // The same marker sets on the other platform: with both wrappers present the shell script is
  // chosen instead of the .bat file.
  expect_chains(
      {
          {"both wrappers", both, gradle("./gradlew", "compileDebugJavaWithJavac")},
          {"the .bat launcher does not run here", bat_only, gradle("gradle", "compileDebugJavaWithJavac")},
          {"kotlin in build.gradle.kts", kotlin_kts, gradle("./gradlew", "compileDebugKotlin")},
      },
      HostOs::Linux);
}

TEST(DetectBuildChain, BadInputDoesNotCrash) {
  // Balanced brackets, so the depth is what the parser has to refuse; recursing through all 100000
  // levels could exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(detect_build_chain({{"package.json", deep}}, HostOs::Linux));
  EXPECT_FALSE(detect_build_chain({{"package.json", "{\"scripts\":{\"build\":\"\xff\"}}"}}, HostOs::Linux));
  // Here the JSON is valid, but an array in place of the scripts object offers no command.
  EXPECT_FALSE(detect_build_chain({{"package.json", R"({"scripts":[1,2]})"}}, HostOs::Linux));
}

// Joins label and command into one string, so a single comparison covers content, number and order
// of the steps.
std::vector<std::string> labels(const std::vector<CheckStep>& steps) {
  std::vector<std::string> out;
  for (const CheckStep& s : steps) out.push_back(s.label + "=" + s.command);
  return out;
}

TEST(BuildCheckSteps, LevelByProfile) {
  using L = std::vector<std::string>;
  const ItemChecks items = {{"接口返回正确", "curl x"}, {"文件生成", "ls out.txt"}};
  // Lacks both the fast and the test command, to show that a missing command drops its step
  // instead of leaving an empty one.
  const VerifyProfile no_fast{Opt(), "go build ./...", Opt()};
  struct Case {
    const char* name;
    std::optional<VerifyProfile> profile;
    std::uint8_t level;
    L want;
  };
  // Level 0 runs the fast command alone and ignores the checklist. Level 1 runs build and test and
  // then the checklist's checks, which also run without a profile. Any higher level tried here, 2
  // and 7, runs the checklist's checks alone.
  const Case cases[] = {
      {"quick without profile", std::nullopt, 0, {}},
      {"quick without fast", no_fast, 0, {}},
      {"quick", kCargo, 0, {"快检=cargo check --quiet"}},
      {"acceptance", kCargo, 1,
       {"构建检查=cargo build --quiet", "测试=cargo test --quiet", "任务验收：接口返回正确=curl x",
        "任务验收：文件生成=ls out.txt"}},
      {"acceptance without test", no_fast, 1,
       {"构建检查=go build ./...", "任务验收：接口返回正确=curl x", "任务验收：文件生成=ls out.txt"}},
      {"acceptance without profile", std::nullopt, 1, {"任务验收：接口返回正确=curl x", "任务验收：文件生成=ls out.txt"}},
      {"checklist only", kCargo, 2, {"任务验收：接口返回正确=curl x", "任务验收：文件生成=ls out.txt"}},
      {"unknown level runs the checklist only", kCargo, 7,
       {"任务验收：接口返回正确=curl x", "任务验收：文件生成=ls out.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labels(build_check_steps(c.profile, c.level, items)), c.want);
  }
  EXPECT_EQ(labels(build_check_steps(kCargo, 0, items)), L{"快检=cargo check --quiet"});
}

TEST(CheckOutcomeJson, KeysInByteOrder) {
  const CheckOutcome o{"构建检查", "cargo build", "ok\n", 1234, true};
  EXPECT_EQ(dump_json(check_outcome_json(o)),
            R"({"cmd":"cargo build","ms":1234,"ok":true,"stage":"构建检查","tail":"ok\n"})");
  // Command output and names may hold invalid UTF-8; the bad byte is replaced on writing, so the
  // record stays valid JSON.
  const CheckOutcome bad{"s", "c\xff", "", 0, false};
  EXPECT_EQ(dump_json(check_outcome_json(bad)), "{\"cmd\":\"c\xEF\xBF\xBD\",\"ms\":0,\"ok\":false,\"stage\":\"s\",\"tail\":\"\"}");
}

TEST(CheckReminders, FailedLinesAndTemplates) {
  // The passing outcome stands between two failures, so the tests below also show that it is
  // skipped and the order kept.
  const std::vector<CheckOutcome> outcomes = {
      {"构建检查", "cargo build", "error[E0425]", 10, false},
      {"测试", "cargo test", "passed", 5, true},
      {"任务验收：产出", "ls a.txt", "", 1, false},
  };
  const std::vector<std::string> lines = failed_check_lines(outcomes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "「构建检查」失败（命令：cargo build），输出尾部：\nerror[E0425]");
  // With no output to show, the part about the output's tail is left out altogether.
  EXPECT_EQ(lines[1], "「任务验收：产出」失败（命令：ls a.txt）");
  EXPECT_TRUE(failed_check_lines({outcomes[1]}).empty());

  // Takes the full list of outcomes and picks the failures itself, so callers needn't filter
  // first.
  EXPECT_EQ(acceptance_failed_reminder(outcomes),
            "[系统提醒] 机器验收闸没过：" + lines[0] + "；" + lines[1] +
                "。先把这些问题修掉再收口——修完重新跑对应命令确认变绿；实在修不动才许写【进行中】交底，说清卡在哪、需要用户做什么。");
  EXPECT_EQ(quick_check_failed_reminder({outcomes[0]}),
            "[系统提醒] 刚写的代码快检没过：" + lines[0] + "。当场修掉再往下干——这个问题不修，后面的活都盖在坏底座上。");
  // Five items are counted and the first three named, as in the reminder for work still in
  // progress.
  EXPECT_EQ(unfinished_checklist_reminder({"一", "二", "三", "四", "五"}),
            "[系统提醒] 你写了【已解决】，但任务清单还有 5 项没勾完：一；二；三。继续动手干完，干完一条更新一条清单；"
            "真被卡死干不动的，向用户如实交底卡在哪、需要用户做什么，末尾另起一行写【进行中】。");
  EXPECT_NE(unfinished_checklist_reminder({"一"}).find("还有 1 项没勾完：一。"), std::string::npos);
}

TEST(DeliverableNameVariants, DropsLeadingNonAsciiLettersAndDigits) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V want;
  };
  // Each variant drops one more leading character, as long as it is a non-ASCII letter or digit.
  // 报告x.md gives 告x.md and x.md and stops there, because x is ASCII. Punctuation and invalid bytes
  // stop it as well. The ten-character name shows the limit of five dropped characters, six
  // entries with the full name. A name of one character isn't reduced to an empty one.
  const Case cases[] = {
      {"项目报告.docx", {"项目报告.docx", "目报告.docx", "报告.docx", "告.docx", ".docx"}},
      {"report.docx", {"report.docx"}},
      {"报", {"报"}},
      {"", {""}},
      {"一二三四五六七八九十", {"一二三四五六七八九十", "二三四五六七八九十", "三四五六七八九十", "四五六七八九十", "五六七八九十",
                                "六七八九十"}},
      {"《报告》.md", {"《报告》.md"}},  // punctuation stops at once
      {"报告x.md", {"报告x.md", "告x.md", "x.md"}},
      {"②号.txt", {"②号.txt", "号.txt", ".txt"}},  // No counts as numeric
      {"\xff报告.md", {"\xff报告.md"}},
      {"报\xff.md", {"报\xff.md", "\xff.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order counts: the full name comes first and the shortest variant last.
    EXPECT_EQ(deliverable_name_variants(c.name), c.want);
  }
}

}  // namespace
}  // namespace pellix::exec
