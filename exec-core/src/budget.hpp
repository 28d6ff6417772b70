// Token budget and quota windows: an exhausted budget asks the model for a
// closing report without tools; depending on it the task closes through the
// usual gates or the window is renewed and the work goes on.
#pragma once

#include <string>
#include <string_view>

#include "exec-core/src/engine.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// The closing-report turn (phase 1).
EngineDirective exhaust_budget(Engine& engine);
// The ModelReply while phase is 1; tokens are already counted.
EngineDirective budget_closing_report(Engine& engine, std::string_view reply);
// Reports the window that ended, puts `reminder` into the ledger, opens a new
// window and ends the round.
EngineDirective renew_quota_window(Engine& engine, std::string reminder);

// {"actions", "cached_pct", "cached_tokens", "window_tokens"} of the current window.
Json window_stats(const Engine& engine);
// Tokens in ten-thousands with one decimal, rounded half up: 123456 gives "12.3".
std::string ten_thousands_text(std::uint64_t tokens);

}  // namespace pellix::exec
