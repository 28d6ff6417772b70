// The task checklist set by the `todo` tool: items from tool arguments, their
// JSON form, and the deliverable file names the items promise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// nullopt when the value has no non-empty `text`.
std::optional<ChecklistItem> parse_checklist_item(const Json& value);

// {"items": [{"check"?, "status", "text"}, ...]}
Json checklist_json(const std::vector<ChecklistItem>& items);

// File names with a known extension found in the item texts (all items, in
// order, without repeats, at most 12).
std::vector<std::string> deliverable_names(const std::vector<ChecklistItem>& items);

// open_items: texts of the items not done, in checklist order.
std::string in_progress_checklist_reminder(const std::vector<std::string>& open_items);

}  // namespace pellix::exec
