// The engine of one agent task dialogue: its record, the inputs it is given,
// the directives it answers with and the side effects it queues.
//
// Single-threaded state owned by one task loop: no locks, no clock, no I/O.
// After every step the caller takes the whole event list (take_events) and
// handles it in order before it acts on the directive.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "exec-core/src/ledger_index.hpp"
#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// A JSON object with at least `role` and `text`; see ledger.hpp.
using LedgerEntry = Json;

struct TaskDone {
  std::vector<CheckOutcome> verify;
  std::uint64_t tokens = 0;
  std::uint32_t tools = 0;  // tool outcomes processed
  bool conclusive = false;
  bool landed = false;
};
struct TaskFailed {
  std::string text;
};
using TaskOutcome = std::variant<TaskDone, TaskFailed>;

namespace input {
struct Begin {};
struct ModelReply {
  std::string text;
  std::uint64_t tokens = 0;
  std::uint64_t cached_tokens = 0;
  bool budget_exhausted = false;
};
struct ToolResult {
  ToolOutcome outcome;
};
struct BatchResults {
  std::vector<ToolOutcome> outcomes;  // in the order of the calls
};
struct ChecksDone {
  std::vector<CheckOutcome> outcomes;
};
struct UserReply {
  std::string text;  // trimmed by the runner
};
struct HabitDone {
  std::string note;
  bool ran = false;
  bool committed = false;  // the runner's; the engine does not read it
};
}  // namespace input

using EngineInput = std::variant<input::Begin, input::ModelReply, input::ToolResult, input::BatchResults,
                                 input::ChecksDone, input::UserReply, input::HabitDone, GitState>;

namespace directive {
struct CallModel {
  std::vector<Json> view;
};
struct RunTool {
  ToolCall call;
};
struct RunBatch {
  std::vector<ToolCall> calls;  // read-only; may run in parallel
};
struct RunChecks {
  std::uint8_t level = 0;  // 0 quick, 1 acceptance with build and tests, 2 the task's own checks
  std::vector<std::pair<std::string, std::string>> checks;  // (item text, check command)
  std::vector<std::string> deliverables;
};
struct AwaitUser {
  bool proposal = false;  // a plan-approval card
  std::string text;
  std::vector<std::string> options;
};
struct RunHabit {
  HabitSpec habit;
};
struct ProbeGit {};
struct Finish {
  TaskOutcome outcome;
};
}  // namespace directive

using EngineDirective =
    std::variant<directive::CallModel, directive::RunTool, directive::RunBatch, directive::RunChecks,
                 directive::AwaitUser, directive::RunHabit, directive::ProbeGit, directive::Finish>;

namespace event {
struct Message {
  std::string text;
  Json data;
};
struct Tool {
  std::string tool, detail, body, path;
  bool ok = false;
};
struct Plan {
  Json data;
};
struct Verify {
  std::vector<CheckOutcome> outcomes;
};
struct Note {
  std::string text;
  Json data;
};
struct Ask {
  std::string text;
  std::vector<std::string> options;
  bool proposal = false;
};
struct HabitAsk {
  std::string kind, summary;
  std::optional<std::string> instruction, scope_project;
};
struct HabitText {
  std::string text;
};
struct Progress {
  Json data;
};
struct QuotaNotice {
  Json stats;
  std::uint64_t used = 0;
};
struct Checkpoint {};
struct Log {
  std::string text;
};
}  // namespace event

using EngineEvent = std::variant<event::Message, event::Tool, event::Plan, event::Verify, event::Note, event::Ask,
                                 event::HabitAsk, event::HabitText, event::Progress, event::QuotaNotice,
                                 event::Checkpoint, event::Log>;

// What a UserReply answers.
namespace pending {
struct Ask {};
struct PlanApproval {};
struct CommandConfirm {
  ToolCall call;
};
struct PlanGateCard {
  ToolCall call;
};
}  // namespace pending
using PendingReply = std::variant<pending::Ask, pending::PlanApproval, pending::CommandConfirm, pending::PlanGateCard>;

// What closing waits on while ProbeGit runs.
struct LandingHold {
  std::string text;
  std::vector<CheckOutcome> checks;
  bool conclusive = false;
  bool text_shown = false;
};

inline constexpr std::uint8_t kNoCheckPending = 3;

inline constexpr std::uint8_t kPhaseWorking = 0;
inline constexpr std::uint8_t kPhaseBudgetReport = 1;
inline constexpr std::uint8_t kPhaseRunner = 2;
inline constexpr std::uint8_t kPhaseUser = 3;
inline constexpr std::uint8_t kPhaseFinished = 4;

struct EngineSetup {
  std::vector<LedgerEntry> inputs;  // saved dialogue, then the task's input messages
  std::vector<std::string> write_tools;
  std::vector<std::string> outward_tools;
  std::vector<std::string> known_tools;
  std::optional<std::string> command_tool;
  std::uint64_t budget_limit = 0;
  std::uint64_t budget_step = 0;
  std::uint64_t budget_carried = 0;
  bool task_lane = true;
  bool full_control = false;
};

struct Engine {
  // Dialogue and output.
  std::vector<LedgerEntry> ledger;
  LedgerIndex ledger_index;  // follows `ledger`; see ledger_index.hpp
  std::vector<EngineEvent> events;
  std::string task_title;
  std::uint64_t tokens_used = 0;

  // Setup values.
  std::vector<std::string> write_tools;
  std::vector<std::string> outward_tools;
  std::vector<std::string> known_tools;
  std::optional<std::string> command_tool;
  bool task_lane = true;
  bool full_control = false;
  bool chat_lane = false;  // set by the caller right after construction
  std::uint64_t budget_limit = 0;
  std::uint64_t budget_step = 0;
  std::uint64_t budget_carried = 0;
  std::uint64_t start_gate_chars = 200;
  // Context watermarks in characters; the caller may overwrite them before the first step.
  std::uint64_t ctx_high = 30000;
  std::uint64_t ctx_target = 21000;
  std::uint64_t ctx_hold_max = 36000;
  std::uint64_t ctx_slack = 15000;

  // Waiting slots.
  std::deque<ToolCall> queued_calls;
  std::optional<ToolCall> pending_call;
  std::vector<ToolCall> batch_pending;
  std::optional<PendingReply> pending_reply;
  std::uint8_t check_pending = kNoCheckPending;
  std::string held_reply;
  std::optional<LandingHold> landing_hold;
  bool git_probe_open = false;
  std::deque<HabitSpec> habits;
  std::optional<HabitSpec> habit_round;
  std::optional<std::string> habit_note;
  std::optional<TaskOutcome> final_outcome;
  std::uint8_t phase = kPhaseWorking;
  // Checklist checks the engine held back from the RunChecks in flight; they
  // join its outcomes as failures.
  std::vector<CheckOutcome> held_checks;
  // The outcome of the Finish already given; a later step repeats it.
  std::optional<TaskOutcome> finished;

  // Gates and counters.
  std::optional<std::vector<ChecklistItem>> checklist;
  bool checklist_set = false;
  std::uint32_t start_gate_count = 0;
  std::uint32_t textonly_turns = 0;
  std::uint32_t long_text_turns = 0;
  std::uint32_t runner_calls = 0;
  std::optional<std::uint32_t> last_bounce_at;
  std::uint32_t landing_bounces = 0;
  std::uint32_t asks_used = 0;
  std::uint32_t plan_trips = 0;
  std::uint32_t plan_bypasses = 0;
  bool plan_approved = false;
  bool plan_gate_warned = false;
  bool direct_declined = false;
  bool risky_task = false;
  bool habit_proposed = false;
  std::uint32_t habit_nudges = 0;
  std::set<std::string> approved_commands;  // stored trimmed
  bool made_changes = false;
  bool quick_check_due = false;
  bool budget_closing = false;

  // Budget and context bookkeeping.
  std::uint64_t window_start_tokens = 0;
  std::uint64_t window_cached_tokens = 0;
  std::uint32_t actions = 0;
  std::uint32_t window_actions = 0;
  bool budget_exhausted = false;
  std::uint64_t ctx_locked = 0;
  bool ctx_lock_on = false;
  bool ceiling_noted = false;
  std::optional<std::uint64_t> last_result_hash;
  std::deque<std::pair<std::string, std::uint64_t>> idle_ring;  // at most 8, oldest first
  std::optional<std::string> last_call_key;
  std::uint32_t same_call_run = 0;
  std::uint32_t same_result_run = 0;
};

// The text of the first user entry with a non-empty text that is neither a
// reminder nor a tool result; empty when there is none.
std::string task_text_of(const std::vector<LedgerEntry>& entries);

// Builds the record; restores asks_used, plan_trips and plan_approved from a
// saved dialogue in the inputs, and, from its open work (after the last task
// that closed conclusively and landed), made_changes and the checklist.
Engine engine_new(EngineSetup setup);
void engine_set_habits(Engine& engine, std::vector<HabitSpec> habits);
// Appends the messages as they are; queues nothing.
void engine_push_messages(Engine& engine, std::vector<LedgerEntry> messages);
// Moves the queued events out, leaving the list empty.
std::vector<EngineEvent> take_events(Engine& engine);

// {"actions", "doing"?, "todo_done", "todo_total", "tokens"}
Json progress_snapshot(const Engine& engine);

}  // namespace pellix::exec
