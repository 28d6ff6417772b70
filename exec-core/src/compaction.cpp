#include "exec-core/src/compaction.hpp"

#include <algorithm>
#include <array>

#include "exec-core/src/idle_loop.hpp"
#include "exec-core/src/ledger.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {

namespace {

// Within this many actions before a multiple of kProgressEvery a view inside
// the hold band waits for the boundary.
constexpr std::uint32_t kHoldActions = 3;

void log(Engine& e, std::string text) { e.events.emplace_back(event::Log{std::move(text)}); }

int counted_level(const LedgerEntry& entry) {
  return entry_text(entry).substr(0, texts::kElidedPrefix.size()) == texts::kElidedPrefix ? 2 : entry_level(entry);
}

}  // namespace

std::uint64_t view_size(const std::vector<LedgerEntry>& ledger) {
  std::uint64_t total = 0;
  for (const auto& entry : ledger) total += entry_sizes(entry)[entry_level(entry)];
  return total;
}

std::vector<Json> render_view(const std::vector<LedgerEntry>& ledger) {
  std::vector<Json> view;
  view.reserve(ledger.size());
  for (const auto& entry : ledger) view.push_back(render_ledger_entry(entry));
  return view;
}

Downgrade downgrade_levels(std::vector<LedgerEntry>& ledger, std::uint64_t high, std::uint64_t target) {
  const std::size_t n = ledger.size();
  std::vector<std::array<std::uint64_t, 3>> sizes(n);
  std::vector<int> level(n);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sizes[i] = entry_sizes(ledger[i]);
    level[i] = counted_level(ledger[i]);
    total += sizes[i][level[i]];
  }
  if (total <= high) return {};

  Downgrade result;
  for (std::size_t i = 0; i < n && total > target; ++i) {
    const int top = i + 6 < n ? 2 : (i + 2 < n ? 1 : level[i]);
    if (level[i] >= top || sizes[i][top] >= sizes[i][level[i]]) continue;
    total -= sizes[i][level[i]] - sizes[i][top];
    result.steps += static_cast<std::uint64_t>(top - level[i]);
    level[i] = top;
    if (ledger[i].is_object()) ledger[i]["lvl"] = top;
  }
  result.over = total > target ? total - target : 0;
  return result;
}

EngineDirective compact_context(Engine& e, std::uint8_t phase) {
  e.phase = phase;
  const std::uint64_t size = view_size(e.ledger);
  bool compact = false;
  if (!e.ctx_lock_on) {
    const std::uint32_t into_segment = e.actions % kProgressEvery;
    if (size <= e.ctx_high) {
      compact = false;
    } else if (size <= e.ctx_hold_max && into_segment >= kProgressEvery - kHoldActions) {
      log(e, fill(texts::kLogHold, size, kProgressEvery - into_segment));
    } else {
      compact = true;
    }
  } else {
    compact = size >= std::max(e.ctx_hold_max, e.ctx_locked + e.ctx_slack);
  }

  if (compact) {
    const bool was_locked = e.ctx_lock_on;
    const Downgrade d = downgrade_levels(e.ledger, e.ctx_high, e.ctx_target);
    if (d.steps > 0) {
      log(e, fill(texts::kLogDowngrade, d.steps, e.ctx_target, was_locked ? texts::kLockRenewed : std::string_view()));
    }
    if (!was_locked) {
      e.ctx_lock_on = true;
      log(e, std::string(texts::kLogLockOn));
    }
    e.ctx_locked = view_size(e.ledger);
    if (d.over > 0) {
      log(e, fill(texts::kLogOverTarget, d.over));
      if (d.over > kHardCeilingExcess && !e.ceiling_noted) {
        e.ceiling_noted = true;
        Json entry = Json::object();
        entry["role"] = "user";
        entry["text"] = fill(texts::kCeilingReminder, d.over);
        e.ledger.push_back(std::move(entry));
        log(e, fill(texts::kLogCeiling, d.over));
        e.events.emplace_back(event::Note{std::string(texts::kNoteCeiling), Json::object()});
      }
    }
  }
  return directive::CallModel{render_view(e.ledger)};
}

}  // namespace pellix::exec
