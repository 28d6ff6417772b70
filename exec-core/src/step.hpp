// The step cycle: engine_step answers every input with one directive, and the
// round-control operations the other engine parts share (end_round,
// issue_tool_call, conclude_task, finish_or_habits) plus their text helpers.
//
// Same threading rules as engine.hpp: one task loop owns the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "exec-core/src/checks.hpp"
#include "exec-core/src/engine.hpp"
#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// Consumes one input and returns exactly one directive; never throws. After
// Finish every further step returns that Finish again and changes nothing.
EngineDirective engine_step(Engine& engine, EngineInput input);

// The end of a round, also the answer to Begin: a waiting habit note, the
// budget, the quick check, else the next model turn.
EngineDirective end_round(Engine& engine);
// Hands one call to the runner as RunTool.
EngineDirective issue_tool_call(Engine& engine, ToolCall call);
// The task's work is over: shows the closing text unless shown, then the
// habits or Finish.
EngineDirective conclude_task(Engine& engine, std::string_view text, bool conclusive,
                              std::vector<CheckOutcome> verify, bool text_shown, bool landed);
// Failed outcomes and the chat lane finish at once; Done runs the habits.
EngineDirective finish_or_habits(Engine& engine, TaskOutcome outcome);
// phase 4 and Finish; the outcome is kept for steps after the end.
EngineDirective finish_now(Engine& engine, TaskOutcome outcome);

// The `body` of a Tool event.
std::string tool_body_text(const ToolOutcome& outcome);
// The written file of a write_file call (trimmed), else empty.
std::string written_path(std::string_view name, const Json& args);
// Whether a call of a write tool changes the project (documents and
// read-only commands do not).
bool call_changes_project(const Json& args);
// A call of a write tool that changes the project: it makes a quick check due
// and sets made_changes.
bool is_changing_call(const Engine& engine, const ToolCall& call);

// The text before the first code fence or JSON tool call, trimmed.
std::string visible_prefix(std::string_view text);
// Keeps the text whole unless its part before `split` exceeds `max`
// characters; then the head, an omission note, and the text from `split` on.
std::string clip_prose(std::string_view text, std::size_t split, std::size_t max);
// The `command` argument if present, else `code`; empty when not a text.
std::string command_text(const Json& args);
// Texts of the items not done, in checklist order.
std::vector<std::string> unfinished_items(const std::vector<ChecklistItem>& checklist);
// In full control, up to five (item text, check) pairs of the checklist.
ItemChecks task_checks(const Engine& engine);

// Building blocks shared by the engine parts.
void queue_log(Engine& engine, std::string text);
void queue_checkpoint(Engine& engine);
// A Message with {"progress": true}, only for a non-empty text.
void queue_progress_message(Engine& engine, std::string text);
void append_user_entry(Engine& engine, std::string text);

template <class T>
T saturating_add(T a, T b) {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : static_cast<T>(a + b);
}

}  // namespace pellix::exec
