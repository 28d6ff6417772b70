#include "exec-core/src/ledger_index.hpp"

#include "exec-core/src/ledger.hpp"

namespace pellix::exec {

void catch_up(LedgerIndex& index, const std::vector<Json>& ledger) {
  if (ledger.size() < index.indexed) index = LedgerIndex{};
  for (std::size_t i = index.indexed; i < ledger.size(); ++i) {
    const Json& entry = ledger[i];
    if (!entry.is_object()) continue;
    if (role_field(entry) == std::optional<std::string_view>("assistant")) index.newest_assistant = i;
    if (is_tool_result_entry(entry)) index.tool_results.push_back(i);
    if (const Json* pin = json_member(entry, "pin"); pin && pin->is_string()) {
      index.pins[pin->get<std::string>()].push_back(i);
    }
  }
  index.indexed = ledger.size();
}

}  // namespace pellix::exec
