// The task checklist set by the `todo` tool: items from tool arguments, their
// JSON form, and the deliverable file names the items promise.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::exec {

// The longest check command a checklist item may carry; a longer one fails
// the `todo` call rather than being run cut.
inline constexpr std::size_t kCheckCommandMaxChars = 4000;

// nullopt when the value has no non-empty `text`. The check is kept whole.
std::optional<ChecklistItem> parse_checklist_item(const Json& value);

// [{"check"?, "status", "text"}, ...], each check cut to `check_chars`.
Json checklist_items_json(const std::vector<ChecklistItem>& items, std::size_t check_chars);
// The shown form: {"items": [...]} with checks cut to 400 characters.
Json checklist_json(const std::vector<ChecklistItem>& items);
// The items of a saved checklist record (checklist_items_json with whole
// checks); nullopt when none parses.
std::optional<std::vector<ChecklistItem>> checklist_from_record(const Json& record);

// File names with a known extension found in the item texts (all items, in
// order, without repeats, at most 12).
std::vector<std::string> deliverable_names(const std::vector<ChecklistItem>& items);

// open_items: texts of the items not done, in checklist order.
std::string in_progress_checklist_reminder(const std::vector<std::string>& open_items);

}  // namespace pellix::exec
