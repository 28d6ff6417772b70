/*
 * Turns loose JSON into checklist items, writes items back as JSON, and finds the file names that
 * their texts promise. Tool arguments and saved records go through the same parser, so both get
 * the same trimming, length limit and status rules. The name search decodes a text into characters
 * with byte offsets, looks around each dot for a known extension, and cuts the name out of the
 * original bytes. It works on the stored, already shortened item text.
 */
#include "exec-core/src/checklist.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "exec-core/src/unicode_class.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::size_t kItemTextChars = 60;
constexpr std::size_t kShownCheckChars = 400;
constexpr std::size_t kMaxDeliverables = 12;
constexpr std::size_t kOpenItemsListed = 3;

// Entries must be lowercase, because known_extension lowers the written side alone.
constexpr std::array<std::string_view, 29> kDeliverableExtensions = {
    "docx", "xlsx", "pptx", "pdf", "txt", "md", "csv", "json", "html", "htm", "png", "jpg", "jpeg", "gif", "zip",
    "xml", "yaml", "yml", "toml", "rs", "py", "java", "kt", "ts", "js", "vue", "go", "sql", "apk",
};

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string_view> known_extension(std::string_view written) {
  for (std::string_view ext : kDeliverableExtensions) {
    // Equal lengths are required before std::equal, which would otherwise read past the end of
    // written. The returned view points into the static table, not into the argument.
    if (ext.size() != written.size()) continue;
    if (std::equal(ext.begin(), ext.end(), written.begin(), [](char a, char b) { return a == ascii_lower(b); }))
      return ext;
  }
  return std::nullopt;
}

bool is_name_char(char32_t c) {
  // Both slashes count, so a path stays in one piece, and so do letters outside ASCII. A space
  // ends the name.
  return is_alphanumeric(c) || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_';
}

struct Char {
  char32_t cp;
  std::size_t at;  // byte offset
};

std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = utf8::decode_at(s, i, len);
    out.push_back({cp, i});
    i += len;
  }
  return out;
}

// Each dot is a possible extension start: the scan goes right over ASCII letters and digits, then
// left over name characters. "Write docs/Report.PDF now" gives "docs/Report.pdf". The limit of 12
// counts what earlier items already put into out.
void collect_names(std::string_view text, std::vector<std::string>& out) {
  const std::vector<Char> cs = decode(text);
  for (std::size_t dot = 0; dot < cs.size() && out.size() < kMaxDeliverables; ++dot) {
    if (cs[dot].cp != '.') continue;
    std::size_t end = dot + 1;
    while (end < cs.size() && is_ascii_alnum(cs[end].cp)) ++end;
    // A dot with no ASCII letter or digit after it, such as a full stop, starts no extension.
    if (end == dot + 1) continue;
    const std::size_t ext_from = cs[dot + 1].at;
    const std::size_t ext_to = end < cs.size() ? cs[end].at : text.size();
    const auto ext = known_extension(text.substr(ext_from, ext_to - ext_from));
    if (!ext) continue;
    // The word goes on past the ASCII run, so this is no real extension: "a.md_old" is not taken
    // as "a.md".
    if (end < cs.size() && (is_alphanumeric(cs[end].cp) || cs[end].cp == '_')) continue;
    std::size_t start = dot;
    while (start > 0 && is_name_char(cs[start - 1].cp)) --start;
    // The table's spelling of the extension, whatever case it was written in.
    std::string name = std::string(text.substr(cs[start].at, ext_from - cs[start].at)) + std::string(*ext);
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
}

}  // namespace

std::optional<ChecklistItem> parse_checklist_item(const Json& value) {
  const std::string raw = json_string_or(value, "text");
  const std::string_view text = utf8::trim(raw);
  if (text.empty()) return std::nullopt;
  ChecklistItem item;
  // Names are later searched in this cut text, so one that lies beyond character 60 is not found.
  item.text = truncate_chars(text, kItemTextChars);
  const std::string status = json_string_or(value, "status");
  // An absent or different status leaves the default of ChecklistItem in place.
  if (status == kStatusDone || status == kStatusDoing) item.status = status;
  const auto check = json_string(value, "check");
  if (check) {
    const std::string_view c = utf8::trim(*check);
    // A blank check is treated like a missing one, so no empty command is ever stored.
    if (!c.empty()) item.check = std::string(c);
  }
  return item;
}

Json checklist_items_json(const std::vector<ChecklistItem>& items, std::size_t check_chars) {
  Json list = Json::array();
  for (const ChecklistItem& item : items) {
    Json o = Json::object();
    o["text"] = item.text;
    o["status"] = item.status;
    if (item.check) o["check"] = truncate_chars(*item.check, check_chars);
    list.push_back(std::move(o));
  }
  return list;
}

Json checklist_json(const std::vector<ChecklistItem>& items) {
  Json out = Json::object();
  out["items"] = checklist_items_json(items, kShownCheckChars);
  return out;
}

std::optional<std::vector<ChecklistItem>> checklist_from_record(const Json& record) {
  if (!record.is_array()) return std::nullopt;
  std::vector<ChecklistItem> items;
  for (const Json& value : record) {
    // Entries without text are skipped and don't spoil the rest of the record.
    if (auto item = parse_checklist_item(value)) items.push_back(std::move(*item));
  }
  if (items.empty()) return std::nullopt;
  return items;
}

std::vector<std::string> deliverable_names(const std::vector<ChecklistItem>& items) {
  std::vector<std::string> out;
  for (const ChecklistItem& item : items) {
    if (out.size() >= kMaxDeliverables) break;
    collect_names(item.text, out);
  }
  return out;
}

std::string in_progress_checklist_reminder(const std::vector<std::string>& open_items) {
  // The number covers all open items, while the limit of 3 applies to the joined texts.
  return pellix::fill(texts::kInProgressChecklistReminder, open_items.size(),
              join_texts(open_items, texts::kListJoin, kOpenItemsListed));
}

}  // namespace pellix::exec
