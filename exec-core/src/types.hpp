// Plain value types shared by the engine, its helpers and the task runner.
// No behaviour lives here beyond trivial constructors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::exec {

// One tool call. `offset` is the byte position of the call's markup in the
// model reply it was parsed from; calls built elsewhere leave it 0.
struct ToolCall {
  std::string name;
  Json args = Json::object();
  std::uint64_t offset = 0;
};

// A tool's answer: a JSON value on success, or a failure text for the model.
struct ToolOutcome {
  bool ok = true;
  Json value;          // meaningful when ok
  std::string error;   // meaningful when !ok

  static ToolOutcome success(Json v) { return ToolOutcome{true, std::move(v), {}}; }
  static ToolOutcome failure(std::string text) { return ToolOutcome{false, Json(), std::move(text)}; }
};

struct CheckStep {
  std::string label;
  std::string command;
};

// As JSON (check_outcome_json) the keys are written cmd, ms, ok, stage, tail.
struct CheckOutcome {
  std::string stage;
  std::string cmd;
  std::string tail;  // end of the output, already shortened by the runner
  std::uint64_t ms = 0;
  bool ok = false;
};

// A project's check commands; each may be absent.
struct VerifyProfile {
  std::optional<std::string> fast;
  std::optional<std::string> build;
  std::optional<std::string> test;
};

inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusDoing = "doing";
inline constexpr std::string_view kStatusDone = "done";

// One checklist entry as set by the `todo` tool; `status` is one of the three
// kStatus* texts.
struct ChecklistItem {
  std::string text;
  std::string status = std::string(kStatusPending);
  std::optional<std::string> check;
};

// Summary of a git probe of the project folder (summarize_git_status).
struct GitState {
  std::vector<std::string> problems;
  std::optional<std::string> head;
  std::uint64_t dirty = 0;
  bool is_repo = false;
};

// A standing closing instruction of a task, e.g. kind "auto_commit".
struct HabitSpec {
  std::string kind;
  Json params;
};

// Session- and platform-dependent texts of the system prompt, filled by the
// runner from its platform profile.
struct PromptParts {
  std::string environment;                  // on whose computer, which OS
  std::string boundary;                     // ends with a line feed
  std::string project_path;                 // may be empty
  std::optional<std::string> command_tools; // task lane, full control only
  std::optional<std::string> browser_tools; // full control only
  std::optional<std::string> hint;
  std::optional<std::string> parallel;
  std::string root_name;                    // the word for the authorised folder
};

}  // namespace pellix::exec
