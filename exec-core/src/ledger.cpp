#include "exec-core/src/ledger.hpp"

#include <algorithm>

#include "exec-core/src/text_utils.hpp"
#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

constexpr std::size_t kArgChars = 80;
constexpr std::size_t kNoteArgChars = 60;
constexpr std::size_t kWholeResultChars = 2000;
constexpr std::size_t kExcerptChars = 1200;
constexpr std::size_t kFullBytes = 16384;
constexpr std::size_t kProseChars = 400;
constexpr std::size_t kShortProseChars = 80;
constexpr std::string_view kWebSource = "web";
constexpr std::string_view kFenceJson = "```json";
constexpr std::string_view kCallStart = "{\"tool\"";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

enum class Kind { Elided, Reminder, ToolResult, ModelTurn, Other };

Kind kind_of(std::string_view role, std::string_view text) {
  if (starts_with(text, texts::kElidedPrefix)) return Kind::Elided;
  if (role == "user" && starts_with(text, texts::kPrefixReminder)) return Kind::Reminder;
  if (role == "user" && starts_with(text, texts::kPrefixToolResult)) return Kind::ToolResult;
  if (role == "assistant") return Kind::ModelTurn;
  return Kind::Other;
}

std::string render_model_turn(std::string_view text, int level) {
  const std::size_t cut = std::min(text.find(kFenceJson), text.find(kCallStart));
  const std::string_view prose = text.substr(0, cut);
  if (level == 1) {
    if (utf8::count_chars(prose) <= kProseChars) return std::string(text);
    std::string out(utf8::cut_chars(prose, kProseChars));
    out += texts::kProseCut;
    if (cut != std::string_view::npos) out += text.substr(cut);
    return out;
  }
  return truncate_chars(utf8::trim_end(prose), kShortProseChars);
}

std::string render_tool_result(std::string_view text, int level) {
  const auto [first, rest] = split_first_line(text);
  if (level == 2) return elided_result_note(first);
  std::string out(first);
  out += '\n';
  out += level == 0 ? elide_middle(rest, 1500, 1000) : elide_middle(rest, 600, 400);
  return out;
}

}  // namespace

std::optional<std::string_view> role_field(const LedgerEntry& entry) {
  const Json* role = json_member(entry, "role");
  if (!role || !role->is_string()) return std::nullopt;
  return std::string_view(role->get_ref<const std::string&>());
}

std::string_view entry_role(const LedgerEntry& entry) { return role_field(entry).value_or("user"); }

std::string_view entry_text(const LedgerEntry& entry) {
  const Json* text = json_member(entry, "text");
  if (!text || !text->is_string()) return {};
  return text->get_ref<const std::string&>();
}

int entry_level(const LedgerEntry& entry) {
  const Json* lvl = json_member(entry, "lvl");
  if (!lvl || !lvl->is_number_integer()) return 0;
  if (lvl->is_number_unsigned()) return lvl->get<std::uint64_t>() >= 2 ? 2 : static_cast<int>(lvl->get<std::uint64_t>());
  const std::int64_t v = lvl->get<std::int64_t>();
  return v <= 0 ? 0 : (v >= 2 ? 2 : static_cast<int>(v));
}

bool entry_pinned(const LedgerEntry& entry) {
  const Json* pin = json_member(entry, "pin");
  return pin && pin->is_string();
}

bool is_tool_result_entry(const LedgerEntry& entry) {
  return role_field(entry) == std::optional<std::string_view>("user") &&
         starts_with(entry_text(entry), texts::kPrefixToolResult);
}

LedgerEntry& feed_tool_result(Engine& engine, std::string_view name, const Json& args, const ToolOutcome& outcome) {
  const std::string arg_text = truncate_chars(dump_json(args), kArgChars);
  Json entry = Json::object();
  entry["role"] = "user";
  if (!outcome.ok) {
    entry["text"] = fill(texts::kToolFailed, name, arg_text, outcome.error);
  } else {
    const std::string out = dump_json(outcome.value);
    const std::size_t chars = utf8::count_chars(out);
    if (chars <= kWholeResultChars) {
      entry["text"] = fill(texts::kToolSucceeded, name, arg_text, out);
    } else {
      entry["text"] = fill(texts::kToolSucceededLong, name, arg_text, chars, truncate_chars(out, kExcerptChars));
    }
    if (const Json* image = json_member(outcome.value, "image"); image && image->is_string()) entry["img"] = *image;
    if (chars > kWholeResultChars) {
      entry["full"] = out.size() > kFullBytes ? fill(texts::kTruncated, utf8::cut_bytes(out, kFullBytes)) : out;
    }
  }
  if (std::find(engine.outward_tools.begin(), engine.outward_tools.end(), name) != engine.outward_tools.end()) {
    entry["src"] = kWebSource;
  }
  return engine.ledger.emplace_back(std::move(entry));
}

std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return {text, {}};
  return {text.substr(0, lf), text.substr(lf + 1)};
}

ResultHeader parse_result_header(std::string_view line) {
  if (starts_with(line, texts::kPrefixToolResult)) line.remove_prefix(texts::kPrefixToolResult.size());
  line = line.substr(0, line.find('\n'));
  line = utf8::trim(line);
  const std::size_t open = line.find('(');
  const std::size_t close = line.find(')');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    return {std::string(utf8::trim(line.substr(0, open))), std::string(line.substr(open + 1, close - open - 1))};
  }
  // The first word: the line is trimmed, so it runs to the first white space.
  std::size_t end = 0;
  while (end < line.size()) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(line, end, len);
    if (utf8::is_space(cp)) break;
    end += len;
  }
  if (end == 0) return {std::string(texts::kDefaultToolWord), {}};
  return {std::string(line.substr(0, end)), {}};
}

std::string elided_result_note(std::string_view first_line) {
  const ResultHeader h = parse_result_header(first_line);
  const std::string args = truncate_chars(h.args, kNoteArgChars);
  const bool failed = first_line.find(texts::kFailedWord) != std::string_view::npos;
  return fill(failed ? texts::kElidedError : texts::kElidedResult, h.name, args);
}

std::string elide_middle(std::string_view text, std::size_t head, std::size_t tail) {
  const std::size_t chars = utf8::count_chars(text);
  if (chars <= head + tail + 100) return std::string(text);
  return fill(texts::kElideMiddle, utf8::cut_chars(text, head), chars - head - tail, utf8::last_chars(text, tail));
}

std::string render_at_level(std::string_view role, std::string_view text, int level) {
  level = std::clamp(level, 0, 2);
  switch (kind_of(role, text)) {
    case Kind::Reminder:
      return level == 2 ? std::string(texts::kElidedReminder) : std::string(text);
    case Kind::ToolResult:
      return render_tool_result(text, level);
    case Kind::ModelTurn:
      return level == 0 ? std::string(text) : render_model_turn(text, level);
    case Kind::Elided:
    case Kind::Other:
      break;
  }
  return std::string(text);
}

Json render_ledger_entry(const LedgerEntry& entry) {
  Json copy = entry;
  if (!copy.is_object()) return copy;
  const int level = entry_level(entry);
  if (!entry_pinned(entry)) {
    std::string text = render_at_level(entry_role(entry), entry_text(entry), level);
    if (const Json* src = json_member(entry, "src"); src && src->is_string() && *src == kWebSource) {
      text = fill(texts::kOutsideFence, text);
    }
    copy["text"] = std::move(text);
  }
  for (std::string_view key : {std::string_view("lvl"), std::string_view("pin"), std::string_view("src"),
                               std::string_view("full"), kChangedKey, kChecklistKey, kClosedKey}) {
    copy.erase(std::string(key));
  }
  if (level > 0) copy.erase("img");
  return copy;
}

std::array<std::uint64_t, 3> entry_sizes(const LedgerEntry& entry) {
  const std::string_view role = entry_role(entry);
  const std::string_view text = entry_text(entry);
  const std::uint64_t level0 = utf8::count_chars(render_at_level(role, text, 0));
  if (entry_pinned(entry)) return {level0, level0, level0};
  return {level0, utf8::count_chars(render_at_level(role, text, 1)), utf8::count_chars(render_at_level(role, text, 2))};
}

LedgerEntry* pin_latest_assistant(Engine& engine, std::string_view label, std::size_t keep) {
  LedgerIndex& index = engine.ledger_index;
  catch_up(index, engine.ledger);
  auto& labelled = index.pins[std::string(label)];
  if (index.newest_assistant) {
    const std::size_t at = *index.newest_assistant;
    LedgerEntry& entry = engine.ledger[at];
    if (const Json* old = json_member(entry, "pin"); old && old->is_string()) {
      const std::string& was = old->get_ref<const std::string&>();
      if (was != label) std::erase(index.pins[was], at);
    }
    entry["pin"] = label;
    const auto pos = std::lower_bound(labelled.begin(), labelled.end(), at);
    if (pos == labelled.end() || *pos != at) labelled.insert(pos, at);
  }
  if (labelled.size() > keep) {
    const std::size_t drop = labelled.size() - keep;
    for (std::size_t k = 0; k < drop; ++k) engine.ledger[labelled[k]].erase("pin");
    labelled.erase(labelled.begin(), labelled.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  return index.newest_assistant ? &engine.ledger[*index.newest_assistant] : nullptr;
}

Result<Recalled> recall_result(Engine& engine, std::uint64_t n) {
  if (n == 0) return fail(std::string(texts::kRecallFromOne));
  catch_up(engine.ledger_index, engine.ledger);
  const std::vector<std::size_t>& results = engine.ledger_index.tool_results;
  const std::uint64_t count = results.size();
  if (n > count) return fail(fill(texts::kRecallTooFew, count, n));
  const LedgerEntry& entry = engine.ledger[results[count - n]];
  const auto [first, rest] = split_first_line(entry_text(entry));
  const ResultHeader h = parse_result_header(first);
  const Json* full = json_member(entry, "full");
  const std::string_view body = full && full->is_string() ? std::string_view(full->get_ref<const std::string&>()) : rest;
  Recalled recalled{fill(texts::kRecallAnswer, n, h.name, h.args, elide_middle(body, 1500, 1000)), std::nullopt};
  if (const Json* src = json_member(entry, "src"); src && src->is_string()) recalled.src = src->get<std::string>();
  return recalled;
}

}  // namespace pellix::exec
