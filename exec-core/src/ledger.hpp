// The conversation ledger: tool outcomes as entries, the three detail levels
// an entry is shown at, pinning, and the engine-side `recall` tool.
//
// An entry is a JSON object with `role` and `text` and the bookkeeping keys
// `lvl` (detail level, written by compaction), `pin` (a pinned entry is shown
// as stored), `src` ("web" marks outside content), `full` (the whole output of
// a long result, for recall), `img` (shown while at level 0), `chg` (the
// result of a call that changed the project), `list` (the checklist a
// successful `todo` set, checks whole) and `closed` (the model turn that
// closed a task conclusively and landed). The last three let a resumed
// dialogue close through the gates it would have met without the pause. All
// lengths are characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::exec {

inline constexpr std::string_view kPinTodo = "todo";
inline constexpr std::string_view kPinReport = "report";
inline constexpr std::string_view kPinVerdict = "verdict";
inline constexpr std::string_view kChangedKey = "chg";
inline constexpr std::string_view kChecklistKey = "list";
inline constexpr std::string_view kClosedKey = "closed";

// The role as written, or nullopt when absent or not a text.
std::optional<std::string_view> role_field(const LedgerEntry& entry);
// The role as the ledger reads it: a missing or mistyped role is "user".
std::string_view entry_role(const LedgerEntry& entry);
// Empty when absent or not a text.
std::string_view entry_text(const LedgerEntry& entry);
// `lvl` as 0..2 (absent, not an integer or negative: 0; above 2: 2).
int entry_level(const LedgerEntry& entry);
bool entry_pinned(const LedgerEntry& entry);
bool is_tool_result_entry(const LedgerEntry& entry);  // role present and exactly "user"

// Appends one tool-result entry for the outcome of a call of `name` with `args`
// and returns it (valid until the ledger grows again).
LedgerEntry& feed_tool_result(Engine& engine, std::string_view name, const Json& args, const ToolOutcome& outcome);

std::string render_at_level(std::string_view role, std::string_view text, int level);
// One message of the view: the rendered text, bookkeeping keys removed.
Json render_ledger_entry(const LedgerEntry& entry);
// Characters of the text at levels 0, 1, 2 (a pinned entry: level 0 thrice).
std::array<std::uint64_t, 3> entry_sizes(const LedgerEntry& entry);

// Pins the newest model turn with `label` and returns it (null when there is
// none); at most `keep` entries keep that label.
LedgerEntry* pin_latest_assistant(Engine& engine, std::string_view label, std::size_t keep);

// What `recall` answers: the text, and the `src` of the recalled entry, which
// the answer's own entry carries on (a recalled page is still outside content).
struct Recalled {
  std::string text;
  std::optional<std::string> src;
};
// The n-th most recent tool result at greater length (n = 1 the newest).
Result<Recalled> recall_result(Engine& engine, std::uint64_t n);

std::string elide_middle(std::string_view text, std::size_t head, std::size_t tail);
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text);
struct ResultHeader {
  std::string name;
  std::string args;
};
ResultHeader parse_result_header(std::string_view line);
std::string elided_result_note(std::string_view first_line);

}  // namespace pellix::exec
