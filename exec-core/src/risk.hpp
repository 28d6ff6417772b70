// Risk tests applied before the agent may act: a destructive shell command,
// and high-risk intentions in a task text. Pure; every text has an answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::exec {

// The label of the first destructive operation that the command line runs
// (one of the texts::kHit* constants), or nullopt.
std::optional<std::string_view> match_dangerous_command(std::string_view command);

// The lower-cased word without its folder part and without one trailing
// ".exe" or ".com": "C:\\Windows\\System32\\CMD.EXE" gives "cmd".
std::string command_base_name(std::string_view word);

// True when the text mentions one of texts::kRiskWords (case-insensitive).
bool has_risk_words(std::string_view text);

}  // namespace pellix::exec
