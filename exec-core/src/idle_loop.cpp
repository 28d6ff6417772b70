#include "exec-core/src/idle_loop.hpp"

#include <algorithm>

#include "exec-core/src/siphash.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"

namespace pellix::exec {

namespace {

constexpr std::uint32_t kRingRepeats = 3;
constexpr std::uint32_t kSameCallRepeats = 3;
constexpr std::uint32_t kSameResultRepeats = 4;

void remind(Engine& e, std::string_view text) {
  Json entry = Json::object();
  entry["role"] = "user";
  entry["text"] = text;
  e.ledger.push_back(std::move(entry));
}

void log(Engine& e, std::string text) { e.events.emplace_back(event::Log{std::move(text)}); }

}  // namespace

std::string idle_call_key(std::string_view name, const Json& args) {
  std::string key(name);
  key += dump_json(args);
  return key;
}

std::uint64_t idle_result_hash(const ToolOutcome& outcome) {
  std::string text = outcome.ok ? dump_json(outcome.value) : outcome.error;
  text.push_back(static_cast<char>(0xFF));
  return siphash13(text);
}

void break_idle_loop(Engine& e, std::string_view name, const Json& args, const ToolOutcome& outcome) {
  ++e.actions;
  ++e.window_actions;
  std::string key = idle_call_key(name, args);
  const std::uint64_t hash = idle_result_hash(outcome);

  if (e.last_call_key == key) {
    ++e.same_call_run;
  } else {
    e.same_call_run = 1;
    e.last_call_key = key;
  }

  e.idle_ring.emplace_back(key, hash);
  while (e.idle_ring.size() > kIdleRingSize) e.idle_ring.pop_front();

  const auto same_pair = static_cast<std::uint32_t>(std::count_if(
      e.idle_ring.begin(), e.idle_ring.end(), [&](const auto& p) { return p.first == key && p.second == hash; }));
  if (same_pair >= kRingRepeats) {
    remind(e, texts::kRingReminder);
    log(e, std::string(texts::kLogRing));
    std::erase_if(e.idle_ring, [&](const auto& p) { return p.first == key; });
    e.same_call_run = 0;
  } else if (e.same_call_run >= kSameCallRepeats) {
    remind(e, texts::kSameCallReminder);
    e.same_call_run = 0;
  }

  if (e.last_result_hash == hash) {
    if (++e.same_result_run >= kSameResultRepeats) {
      remind(e, texts::kSameResultReminder);
      log(e, std::string(texts::kLogSameResult));
      e.same_result_run = 0;
      e.last_result_hash.reset();
    }
  } else {
    e.same_result_run = 1;
    e.last_result_hash = hash;
  }

  if (e.actions % kProgressEvery == 0) {
    remind(e, fill(texts::kProgressNudge, kProgressEvery));
    log(e, fill(texts::kLogProgress, e.actions / kProgressEvery, e.actions));
    e.events.emplace_back(event::Progress{progress_snapshot(e)});
  }
  e.events.emplace_back(event::Checkpoint{});
}

}  // namespace pellix::exec
