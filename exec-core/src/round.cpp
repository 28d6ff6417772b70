// Round control shared by the engine parts, and its small text helpers.
#include <algorithm>
#include <array>
#include <utility>

#include "exec-core/src/budget.hpp"
#include "exec-core/src/compaction.hpp"
#include "exec-core/src/describe.hpp"
#include "exec-core/src/habits.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/step.hpp"
#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::size_t kMaxTaskChecks = 5;
constexpr std::size_t kBodyFailureChars = 800;
constexpr std::size_t kBodyImageBytes = 200;

constexpr std::array<std::string_view, 9> kDocumentEndings = {".md",  ".txt", ".docx", ".xlsx", ".pdf",
                                                              ".csv", ".pptx", ".png", ".jpg"};
constexpr std::array<std::string_view, 8> kReadOnlyCommands = {
    "ls", "rg", "pwd", "cat", "test-path", "get-content", "get-location", "get-childitem"};
constexpr std::array<std::string_view, 4> kReadOnlyGitWords = {"log", "diff", "show", "status"};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Words split at Unicode white space.
std::vector<std::string_view> first_two_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size() && words.size() < 2) {
    std::size_t len = 0;
    while (pos < text.size() && utf8::is_space(utf8::decode_at(text, pos, len))) pos += len;
    const std::size_t start = pos;
    while (pos < text.size() && !utf8::is_space(utf8::decode_at(text, pos, len))) pos += len;
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

bool command_is_read_only(std::string_view command) {
  const std::string lowered = utf8::to_lower(utf8::trim(command));
  if (lowered.find_first_of("\n&;>|") != std::string::npos) return false;
  const auto words = first_two_words(lowered);
  if (words.empty()) return false;
  if (one_of(words[0], kReadOnlyCommands)) return true;
  return words[0] == "git" && words.size() > 1 && one_of(words[1], kReadOnlyGitWords);
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

void queue_log(Engine& engine, std::string text) { engine.events.emplace_back(event::Log{std::move(text)}); }

void queue_checkpoint(Engine& engine) { engine.events.emplace_back(event::Checkpoint{}); }

void queue_progress_message(Engine& engine, std::string text) {
  if (text.empty()) return;
  engine.events.emplace_back(event::Message{std::move(text), Json{{std::string(texts::kDataProgress), true}}});
}

void append_user_entry(Engine& engine, std::string text) {
  engine.ledger.push_back(Json{{"role", "user"}, {"text", std::move(text)}});
}

EngineDirective finish_now(Engine& engine, TaskOutcome outcome) {
  engine.phase = kPhaseFinished;
  engine.finished = outcome;
  return directive::Finish{std::move(outcome)};
}

EngineDirective finish_or_habits(Engine& engine, TaskOutcome outcome) {
  if (std::holds_alternative<TaskFailed>(outcome) || engine.chat_lane) return finish_now(engine, std::move(outcome));
  engine.final_outcome = std::move(outcome);
  return start_habit_round(engine);
}

EngineDirective conclude_task(Engine& engine, std::string_view text, bool conclusive,
                              std::vector<CheckOutcome> verify, bool text_shown, bool landed) {
  LedgerEntry* verdict = pin_latest_assistant(engine, kPinVerdict, 1);
  // A later task of the session starts afresh only after work that closed.
  if (verdict && conclusive && landed) (*verdict)[std::string(kClosedKey)] = true;
  if (!text_shown) {
    std::string shown = visible_prefix(text);
    if (!shown.empty()) {
      engine.events.emplace_back(
          event::Message{std::move(shown), Json{{std::string(texts::kDataTokens), engine.tokens_used}}});
    }
  }
  queue_checkpoint(engine);
  TaskDone done;
  done.verify = std::move(verify);
  done.tokens = engine.tokens_used;
  done.tools = engine.actions;
  done.conclusive = conclusive;
  done.landed = landed;
  return finish_or_habits(engine, std::move(done));
}

EngineDirective end_round(Engine& engine) {
  if (engine.habit_note) {
    std::string note = std::move(*engine.habit_note);
    engine.habit_note.reset();
    engine.habit_round.reset();
    return on_habit_result(engine, std::move(note), true);
  }
  if (engine.habit_round) {
    engine.budget_exhausted = false;
    return compact_context(engine, kPhaseWorking);
  }
  if (engine.budget_limit > 0 &&
      saturating_add(engine.tokens_used, engine.budget_carried) >= engine.budget_limit) {
    return exhaust_budget(engine);
  }
  if (engine.budget_exhausted) {
    engine.budget_exhausted = false;
    return exhaust_budget(engine);
  }
  if (engine.quick_check_due && engine.task_lane && !engine.chat_lane) {
    engine.quick_check_due = false;
    engine.check_pending = kLevelQuick;
    queue_log(engine, std::string(texts::kLogQuickCheckDue));
    directive::RunChecks checks;
    checks.level = kLevelQuick;
    return checks;
  }
  return compact_context(engine, kPhaseWorking);
}

bool call_changes_project(const Json& args) {
  if (auto path = json_string(args, "path")) {
    const std::string lowered = utf8::to_lower(*path);
    for (std::string_view ending : kDocumentEndings) {
      if (ends_with(lowered, ending)) return false;
    }
    return true;
  }
  if (auto command = json_string(args, "command")) return !command_is_read_only(*command);
  return true;
}

bool is_changing_call(const Engine& engine, const ToolCall& call) {
  return contains(engine.write_tools, call.name) && call_changes_project(call.args);
}

EngineDirective issue_tool_call(Engine& engine, ToolCall call) {
  engine.runner_calls = saturating_add<std::uint32_t>(engine.runner_calls, 1);
  if (is_changing_call(engine, call)) {
    engine.quick_check_due = true;
    engine.made_changes = true;
  }
  queue_log(engine, pellix::fill(texts::kLogToolCall, describe_tool_call(call.name, call.args)));
  engine.pending_call = call;
  engine.phase = kPhaseRunner;
  return directive::RunTool{ToolCall{std::move(call.name), std::move(call.args), 0}};
}

std::string tool_body_text(const ToolOutcome& outcome) {
  if (!outcome.ok) return pellix::fill(texts::kBodyFailed, truncate_chars(outcome.error, kBodyFailureChars));
  const std::string compact = dump_json(outcome.value);
  if (auto image = json_member(outcome.value, "image"); image && image->is_string()) {
    if (compact.size() <= kBodyImageBytes) return compact;
    return pellix::fill(texts::kTruncated, utf8::cut_bytes(compact, kBodyImageBytes));
  }
  return pellix::fill(texts::kBodyOutputSize, utf8::count_chars(compact));
}

std::string written_path(std::string_view name, const Json& args) {
  if (name != "write_file") return {};
  auto path = json_string(args, "path");
  return path ? std::string(utf8::trim(*path)) : std::string();
}

std::string visible_prefix(std::string_view text) {
  std::size_t cut = text.find("```");
  for (std::size_t brace = text.find('{'); brace != std::string_view::npos && brace < cut;
       brace = text.find('{', brace + 1)) {
    std::size_t pos = brace + 1;
    std::size_t len = 0;
    while (pos < text.size() && utf8::is_space(utf8::decode_at(text, pos, len))) pos += len;
    if (text.substr(pos, 6) == "\"tool\"") {
      cut = brace;
      break;
    }
  }
  return std::string(utf8::trim(text.substr(0, std::min(cut, text.size()))));
}

std::string clip_prose(std::string_view text, std::size_t split, std::size_t max) {
  split = std::min(split, text.size());
  // Back to a character boundary: never inside a multi-byte sequence.
  for (int back = 0; back < 3 && split > 0 && split < text.size() &&
                     (static_cast<unsigned char>(text[split]) & 0xC0) == 0x80;
       ++back) {
    --split;
  }
  const std::string_view prose = text.substr(0, split);
  const std::size_t prose_chars = utf8::count_chars(prose);
  if (prose_chars <= max) return std::string(text);
  const std::size_t head = max * 2 / 3;
  std::string out(utf8::cut_chars(text, head));
  out += pellix::fill(texts::kClipProseNote, prose_chars - head);
  out += text.substr(split);
  return out;
}

std::string command_text(const Json& args) {
  const Json* member = json_member(args, "command");
  if (!member) member = json_member(args, "code");
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

std::vector<std::string> unfinished_items(const std::vector<ChecklistItem>& checklist) {
  std::vector<std::string> open;
  for (const ChecklistItem& item : checklist) {
    if (item.status != kStatusDone) open.push_back(item.text);
  }
  return open;
}

ItemChecks task_checks(const Engine& engine) {
  ItemChecks pairs;
  if (!engine.full_control || !engine.checklist) return pairs;
  for (const ChecklistItem& item : *engine.checklist) {
    if (pairs.size() == kMaxTaskChecks) break;
    if (item.check) pairs.emplace_back(item.text, *item.check);
  }
  return pairs;
}

}  // namespace pellix::exec
