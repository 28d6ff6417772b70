#include "exec-core/src/engine.hpp"

#include <algorithm>

#include "exec-core/src/checklist.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/risk.hpp"
#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::uint32_t kMaxRestoredAsks = 3;
constexpr std::size_t kTitleChars = 60;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text field only when it is a text.
std::optional<std::string_view> text_field(const LedgerEntry& entry) {
  const Json* text = json_member(entry, "text");
  if (!text || !text->is_string()) return std::nullopt;
  return std::string_view(text->get_ref<const std::string&>());
}

bool is_approval(std::string_view text) {
  while (starts_with(text, texts::kPrefixPlanReply)) text.remove_prefix(texts::kPrefixPlanReply.size());
  return utf8::trim(text) == texts::kApprove;
}

std::string title_of(std::string_view task) {
  std::string_view line = task.substr(0, task.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return truncate_chars(utf8::trim(line), kTitleChars);
}

// Where the dialogue's unfinished work begins: after the model turn that
// last closed a task conclusively and landed, else at the start. A task left
// in progress, or concluded without landing, stays open.
std::size_t open_work_start(const std::vector<LedgerEntry>& entries) {
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Json* closed = json_member(entries[i], kClosedKey);
    if (closed && *closed == true) return i + 1;
  }
  return 0;
}

// A dialogue resumed after a pause closes through the gates it would have met
// without it: the project changes made and the newest checklist of the open
// work come back.
void restore_open_work(Engine& e) {
  for (std::size_t i = open_work_start(e.ledger); i < e.ledger.size(); ++i) {
    const LedgerEntry& entry = e.ledger[i];
    if (!is_tool_result_entry(entry)) continue;
    if (const Json* changed = json_member(entry, kChangedKey); changed && *changed == true) e.made_changes = true;
    if (const Json* record = json_member(entry, kChecklistKey)) {
      if (auto items = checklist_from_record(*record)) {
        e.checklist = std::move(items);
        e.checklist_set = true;
      }
    }
  }
}

}  // namespace

std::string task_text_of(const std::vector<LedgerEntry>& entries) {
  for (const auto& entry : entries) {
    if (role_field(entry) != std::optional<std::string_view>("user")) continue;
    const auto text = text_field(entry);
    if (!text || text->empty() || starts_with(*text, texts::kPrefixReminder) ||
        starts_with(*text, texts::kPrefixToolResult))
      continue;
    return std::string(*text);
  }
  return {};
}

Engine engine_new(EngineSetup setup) {
  Engine e;
  const std::string task = task_text_of(setup.inputs);
  for (const auto& entry : setup.inputs) {
    const auto text = text_field(entry);
    if (!text) continue;
    if (starts_with(*text, texts::kPrefixUserAnswer)) e.asks_used = std::min(e.asks_used + 1, kMaxRestoredAsks);
    if (starts_with(*text, texts::kPrefixPlanReply)) ++e.plan_trips;
    // Only the user approves: the model's own "批准" in a saved dialogue must not.
    if (entry_role(entry) == "user" && is_approval(*text)) e.plan_approved = true;
  }
  e.risky_task = has_risk_words(task);
  e.task_title = title_of(task);

  e.ledger = std::move(setup.inputs);
  e.write_tools = std::move(setup.write_tools);
  e.outward_tools = std::move(setup.outward_tools);
  e.known_tools = std::move(setup.known_tools);
  e.command_tool = std::move(setup.command_tool);
  e.budget_limit = setup.budget_limit;
  e.budget_step = setup.budget_step;
  e.budget_carried = setup.budget_carried;
  e.task_lane = setup.task_lane;
  e.full_control = setup.full_control;
  restore_open_work(e);
  return e;
}

void engine_set_habits(Engine& engine, std::vector<HabitSpec> habits) {
  engine.habits.assign(std::make_move_iterator(habits.begin()), std::make_move_iterator(habits.end()));
}

void engine_push_messages(Engine& engine, std::vector<LedgerEntry> messages) {
  for (auto& m : messages) engine.ledger.push_back(std::move(m));
}

std::vector<EngineEvent> take_events(Engine& engine) {
  std::vector<EngineEvent> out;
  out.swap(engine.events);
  return out;
}

Json progress_snapshot(const Engine& engine) {
  std::uint64_t done = 0, total = 0;
  const std::string* doing = nullptr;
  if (engine.checklist) {
    total = engine.checklist->size();
    for (const auto& item : *engine.checklist) {
      if (item.status == kStatusDone) ++done;
      if (!doing && item.status == kStatusDoing) doing = &item.text;
    }
  }
  Json snap = Json::object();
  snap["todo_done"] = done;
  snap["todo_total"] = total;
  snap["actions"] = engine.actions;
  snap["tokens"] = engine.tokens_used;
  if (doing) snap["doing"] = *doing;
  return snap;
}

}  // namespace pellix::exec
