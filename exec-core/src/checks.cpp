/*
 * Picks the commands that verify a project and words the results for the model. Marker files found
 * in the project select a profile of optional fast, build and test commands; build_check_steps
 * turns that profile, a level and the checklist's own checks into an ordered list of steps.
 * Outcomes come back as CheckOutcome values, and the reminders are built from the failed ones.
 * Nothing here runs a command or touches the disk: the functions work on the names and texts they
 * are handed.
 */
#include "exec-core/src/checks.hpp"

#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "exec-core/src/unicode_class.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

const MarkerFile* find_marker(const std::vector<MarkerFile>& markers, std::string_view name) {
  // The first marker with the name wins. The pointer refers into the vector, so it holds only
  // while the vector is unchanged.
  for (const MarkerFile& m : markers)
    if (m.name == name) return &m;
  return nullptr;
}

bool has_marker(const std::vector<MarkerFile>& markers, std::string_view name) {
  return find_marker(markers, name) != nullptr;
}

// "npm run <name>" when scripts.<name> is a string with non-blank text.
std::optional<std::string> script_command(const Json* scripts, std::string_view name) {
  // scripts is null when package.json has no scripts object; the same answer then serves as for a
  // missing script.
  if (!scripts) return std::nullopt;
  const auto body = json_string(*scripts, name);
  if (!body || utf8::trim(*body).empty()) return std::nullopt;
  return pellix::fill(texts::kNpmRun, name);
}

bool depends_on(const Json& pkg, std::string_view name) {
  for (std::string_view group : {"devDependencies", "dependencies"}) {
    const Json* deps = json_object(pkg, group);
    // Being listed is enough; the version text is not looked at.
    if (deps && json_member(*deps, name)) return true;
  }
  return false;
}

std::optional<VerifyProfile> npm_profile(const std::vector<MarkerFile>& markers, std::string_view package_text) {
  auto parsed = parse_json(package_text);
  if (!parsed) return std::nullopt;
  const Json& pkg = *parsed;
  const Json* scripts = json_object(pkg, "scripts");
  VerifyProfile p;
  p.fast = script_command(scripts, "typecheck");
  // The project's own typecheck script comes first. The fallback needs both a tsconfig.json and a
  // listed checker, and a project that lists vue-tsc and typescript gets vue-tsc.
  if (!p.fast && has_marker(markers, "tsconfig.json")) {
    if (depends_on(pkg, "vue-tsc")) p.fast = std::string(texts::kNpxVueTsc);
    else if (depends_on(pkg, "typescript")) p.fast = std::string(texts::kNpxTsc);
  }
  p.build = script_command(scripts, "build");
  p.test = script_command(scripts, "test");
  // A package.json that yields no command counts as no build chain, so callers don't get an empty
  // profile.
  if (!p.fast && !p.build && !p.test) return std::nullopt;
  return p;
}

bool mentions_kotlin(const std::vector<MarkerFile>& markers, std::string_view name) {
  const MarkerFile* m = find_marker(markers, name);
  // A plain substring search over the build file's text; a missing file counts as no Kotlin.
  return m && m->text.find("kotlin") != std::string::npos;
}

VerifyProfile gradle_profile(const std::vector<MarkerFile>& markers, HostOs os) {
  // The .bat launcher only runs on Windows; elsewhere the shell wrapper does.
  std::string_view launcher = texts::kGradle;
  // A project off Windows that has just gradlew.bat keeps the plain gradle launcher set above.
  if (os == HostOs::Windows && has_marker(markers, "gradlew.bat")) launcher = texts::kGradlewBat;
  else if (has_marker(markers, "gradlew")) launcher = texts::kGradlew;
  const std::string_view task = mentions_kotlin(markers, "build.gradle") || mentions_kotlin(markers, "build.gradle.kts")
                                    ? texts::kGradleKotlinTask
                                    : texts::kGradleJavaTask;
  return VerifyProfile{pellix::fill(texts::kGradleFast, launcher, task), pellix::fill(texts::kGradleBuild, launcher),
                       pellix::fill(texts::kGradleTest, launcher)};
}

constexpr std::size_t kOpenItemsListed = 3;
constexpr std::size_t kMaxNameVariants = 5;

}  // namespace

std::optional<VerifyProfile> detect_build_chain(const std::vector<MarkerFile>& markers, HostOs os) {
  if (markers.empty()) return std::nullopt;
  // The order of these tests decides for mixed projects. With both package.json and Cargo.toml the
  // npm result is returned, even when it is nullopt, and Cargo is not tried.
  if (const MarkerFile* pkg = find_marker(markers, "package.json")) return npm_profile(markers, pkg->text);
  if (has_marker(markers, "Cargo.toml"))
    return VerifyProfile{std::string(texts::kCargoCheck), std::string(texts::kCargoBuild), std::string(texts::kCargoTest)};
  if (has_marker(markers, "go.mod"))
    return VerifyProfile{std::nullopt, std::string(texts::kGoBuild), std::string(texts::kGoTest)};
  if (has_marker(markers, "pyproject.toml")) return VerifyProfile{std::nullopt, std::nullopt, std::string(texts::kPytest)};
  // A settings file alone is enough to choose Gradle. Kotlin is looked for in the build files, so
  // such a project gets the Java task.
  for (std::string_view name : {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"})
    if (has_marker(markers, name)) return gradle_profile(markers, os);
  return std::nullopt;
}

// The quick level gives at most one step and ignores the item checks. The acceptance level puts
// build and test before the items, and other levels give the items alone. A Go profile at
// acceptance with two item checks makes four steps: build, test, item, item.
std::vector<CheckStep> build_check_steps(const std::optional<VerifyProfile>& profile, std::uint8_t level,
                                         const ItemChecks& checks) {
  std::vector<CheckStep> steps;
  if (level == kLevelQuick) {
    if (profile && profile->fast) steps.push_back({std::string(texts::kStageQuick), *profile->fast});
    return steps;
  }
  if (level == kLevelAcceptance && profile) {
    if (profile->build) steps.push_back({std::string(texts::kStageBuild), *profile->build});
    if (profile->test) steps.push_back({std::string(texts::kStageTest), *profile->test});
  }
  // Item checks need no profile, so they are still listed when no build chain was detected.
  for (const auto& [text, command] : checks) steps.push_back({pellix::fill(texts::kStageItem, text), command});
  return steps;
}

Json check_outcome_json(const CheckOutcome& o) {
  Json j = Json::object();
  j["stage"] = o.stage;
  j["cmd"] = o.cmd;
  j["ok"] = o.ok;
  j["ms"] = o.ms;
  j["tail"] = o.tail;
  return j;
}

std::vector<std::string> failed_check_lines(const std::vector<CheckOutcome>& outcomes) {
  std::vector<std::string> lines;
  for (const CheckOutcome& o : outcomes) {
    if (o.ok) continue;
    // With no output the tail template is left out entirely, so the line carries no empty frame
    // for it.
    const std::string tail = o.tail.empty() ? std::string() : pellix::fill(texts::kFailedCheckTail, o.tail);
    lines.push_back(pellix::fill(texts::kFailedCheckLine, o.stage, o.cmd, tail));
  }
  return lines;
}

std::string acceptance_failed_reminder(const std::vector<CheckOutcome>& outcomes) {
  return pellix::fill(texts::kAcceptanceFailedReminder, join_texts(failed_check_lines(outcomes), texts::kListJoin));
}

std::string quick_check_failed_reminder(const std::vector<CheckOutcome>& outcomes) {
  return pellix::fill(texts::kQuickCheckFailedReminder, join_texts(failed_check_lines(outcomes), texts::kListJoin));
}

std::string unfinished_checklist_reminder(const std::vector<std::string>& open_items) {
  // The count is of all open items, though the limit passed for the joined texts is 3.
  return pellix::fill(texts::kUnfinishedChecklistReminder, open_items.size(),
              join_texts(open_items, texts::kListJoin, kOpenItemsListed));
}

// Candidates for a name that prose runs into without a space. "写入report.md" gives itself,
// "入report.md" and "report.md", then stops at the ASCII r. The full name comes first, and each
// further entry is one character shorter.
std::vector<std::string> deliverable_name_variants(std::string_view name) {
  std::vector<std::string> out{std::string(name)};
  const std::size_t n = utf8::count_chars(name);
  std::size_t pos = 0;
  // Stopping below n keeps at least one character, so no variant of a non-empty name is empty.
  // Together with the full name there are at most six entries. An empty name skips the loop and is
  // returned as it is.
  for (std::size_t i = 1; i < n && i <= kMaxNameVariants; ++i) {
    std::size_t len;
    const char32_t cp = utf8::decode_at(name, pos, len);
    // An invalid byte decodes as U+FFFD, which is not alphanumeric.
    if (cp < 0x80 || !is_alphanumeric(cp)) break;
    // Moves by the decoded byte length, so the cut falls between characters and not inside one.
    pos += len;
    out.emplace_back(name.substr(pos));
  }
  return out;
}

}  // namespace pellix::exec
