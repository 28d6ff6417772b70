#include "exec-core/src/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

using npos_t = std::size_t;
constexpr npos_t npos = std::string_view::npos;
constexpr char32_t kFullBar = 0xFF5C;
constexpr std::string_view kDsml = "DSML";
constexpr std::string_view kFence = "```";
constexpr std::string_view kBareStart = "{\"tool\"";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Cp {
  char32_t cp;
  std::size_t len;
};

Cp cp_at(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = 1;
  const char32_t cp = utf8::decode_at(t, i, len);
  return {cp, len};
}

bool is_white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return utf8::is_space(c);
}

bool is_separator(char32_t c) { return c == '|' || c == kFullBar || is_white(c); }

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_white(std::string_view t, std::size_t i) {
  while (i < t.size()) {
    const Cp c = cp_at(t, i);
    if (!is_white(c.cp)) break;
    i += c.len;
  }
  return i;
}

// Skips separators; `bar` tells whether a vertical bar was among them.
std::size_t skip_separators(std::string_view t, std::size_t i, bool& bar) {
  bar = false;
  while (i < t.size()) {
    const Cp c = cp_at(t, i);
    if (!is_separator(c.cp)) break;
    if (c.cp == '|' || c.cp == kFullBar) bar = true;
    i += c.len;
  }
  return i;
}

std::size_t skip_ident(std::string_view t, std::size_t i) {
  while (i < t.size() && is_ident_byte(t[i])) ++i;
  return i;
}

// Start of the character that ends at `pos`; a stray byte is a character of its own.
std::size_t prev_char_start(std::string_view t, std::size_t pos) {
  for (std::size_t k = 1; k <= 4 && k <= pos; ++k) {
    const auto b = static_cast<unsigned char>(t[pos - k]);
    if ((b & 0xC0) == 0x80) continue;
    std::size_t len = 1;
    utf8::decode_at(t, pos - k, len);
    return len == k ? pos - k : pos - 1;
  }
  return pos - 1;
}

bool all_white(std::string_view t) { return skip_white(t, 0) == t.size(); }

struct Attr {
  std::string_view name;
  std::string_view value;
};

struct Tag {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t dsml = 0;
  bool closing = false;
  std::string_view name;
  std::uint32_t attr_begin = 0;
  std::uint32_t attr_count = 0;
};

// The tag around the "DSML" at `d`, or nullopt. Appends its attributes to `attrs`.
std::optional<Tag> parse_tag_at(std::string_view t, std::size_t d, std::vector<Attr>& attrs) {
  // Backwards over at most seven separators ("/" included) to the "<".
  std::size_t pos = d;
  std::size_t lt = npos;
  for (int examined = 1; examined <= 8; ++examined) {
    if (pos == 0) return std::nullopt;
    const std::size_t k = prev_char_start(t, pos);
    const Cp c = cp_at(t, k);
    if (c.cp == '<') {
      lt = k;
      break;
    }
    if (!(is_separator(c.cp) || c.cp == '/') || examined == 8) return std::nullopt;
    pos = k;
  }
  if (lt == npos) return std::nullopt;

  Tag tag;
  tag.start = lt;
  tag.dsml = d;
  std::size_t i = lt + 1;
  if (i < t.size() && t[i] == '/') {
    tag.closing = true;
    ++i;
  }
  bool bar = false;
  i = skip_separators(t, i, bar);
  if (!bar || t.substr(i, 4) != kDsml) return std::nullopt;
  i = skip_separators(t, i + 4, bar);
  if (!bar) return std::nullopt;
  if (i < t.size() && t[i] == '/') {
    tag.closing = true;
    ++i;
  }
  i = skip_white(t, i);
  const std::size_t name_end = skip_ident(t, i);
  if (name_end == i) return std::nullopt;
  tag.name = t.substr(i, name_end - i);
  i = name_end;

  const std::size_t mark = attrs.size();
  tag.attr_begin = static_cast<std::uint32_t>(mark);
  auto give_up = [&]() -> std::optional<Tag> {
    attrs.resize(mark);
    return std::nullopt;
  };
  for (;;) {
    i = skip_white(t, i);
    if (i >= t.size()) return give_up();
    if (t[i] == '>') {
      tag.end = i + 1;
      break;
    }
    const std::size_t an_end = skip_ident(t, i);
    if (an_end == i) return give_up();
    const std::string_view aname = t.substr(i, an_end - i);
    i = skip_white(t, an_end);
    if (i >= t.size() || t[i] != '=') return give_up();
    i = skip_white(t, i + 1);
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return give_up();
    const std::size_t close = t.find(t[i], i + 1);
    if (close == npos) return give_up();
    attrs.push_back({aname, t.substr(i + 1, close - i - 1)});
    i = close + 1;
  }
  tag.attr_count = static_cast<std::uint32_t>(attrs.size() - mark);
  return tag;
}

std::optional<std::string_view> first_attr(const Tag& tag, const std::vector<Attr>& attrs, std::string_view name) {
  for (std::uint32_t k = 0; k < tag.attr_count; ++k) {
    const Attr& a = attrs[tag.attr_begin + k];
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

std::optional<Tag> scan_tag(std::string_view t, std::size_t from, std::vector<Attr>& attrs) {
  for (std::size_t d = t.find(kDsml, from); d != npos; d = t.find(kDsml, d + 4)) {
    if (auto tag = parse_tag_at(t, d, attrs)) return tag;
  }
  return std::nullopt;
}

DsmlTag to_public(const Tag& tag, const std::vector<Attr>& attrs) {
  DsmlTag out;
  out.start = tag.start;
  out.end = tag.end;
  out.closing = tag.closing;
  out.name = std::string(tag.name);
  for (std::uint32_t k = 0; k < tag.attr_count; ++k) {
    const Attr& a = attrs[tag.attr_begin + k];
    out.attributes.emplace_back(std::string(a.name), std::string(a.value));
  }
  return out;
}

// The standard reader: one value, JSON white space only around it.
Result<Json> parse_strict(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) return fail("invalid JSON");
  return parse_json(text, kReplyJsonDepth);
}

Json param_value(std::string_view text, std::optional<std::string_view> string_attr) {
  if (string_attr && *string_attr == "true") return Json(std::string(text));
  auto parsed = parse_strict(text);
  if (parsed.ok()) return std::move(parsed).value();
  return Json(std::string(text));
}

Json build_args(std::vector<std::pair<std::string_view, Json>>& params) {
  if (params.size() == 1 && params[0].first == "args") {
    return params[0].second.is_object() ? std::move(params[0].second) : Json::object();
  }
  Json args = Json::object();
  for (auto& [name, value] : params) args[std::string(name)] = std::move(value);
  return args;
}

std::optional<std::string> tool_name_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto it = v.find("tool");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  const auto& name = it->get_ref<const std::string&>();
  if (utf8::trim(name).empty()) return std::nullopt;
  return name;
}

ToolCall json_call(const Json& v, std::string name, std::size_t offset) {
  ToolCall call;
  call.name = std::move(name);
  const auto it = v.find("args");
  call.args = it == v.end() ? Json::object() : *it;
  call.offset = offset;
  return call;
}

// ---- JSON repair ---------------------------------------------------------

bool is_zero_width_at(std::string_view t, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b != 0xE2 && b != 0xEF) return false;
  const std::string_view s = t.substr(i, 3);
  if (s == "\xE2\x80\x8B" || s == "\xE2\x80\x8C" || s == "\xE2\x80\x8D" || s == "\xE2\x81\xA0" ||
      s == "\xEF\xBB\xBF") {
    len = 3;
    return true;
  }
  return false;
}

std::string remove_zero_width(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    std::size_t len = 0;
    if (is_zero_width_at(t, i, len)) {
      i += len;
      continue;
    }
    out.push_back(t[i]);
    ++i;
  }
  return out;
}

bool has_zero_width(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::size_t len = 0;
    if (is_zero_width_at(t, i, len)) return true;
  }
  return false;
}

char matching_closer(char opener) { return opener == '{' ? '}' : ']'; }

bool may_precede_dropped_pair(char c) {
  return c == '"' || c == ']' || c == '}' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// One repair pass; true when it dropped anything.
bool repair_pass(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  bool in_string = false;
  bool escape = false;
  bool dropped = false;
  for (std::size_t i = 0; i < in.size();) {
    const Cp c = cp_at(in, i);
    if (escape) {
      out.append(in.substr(i, c.len));
      escape = false;
    } else if (c.cp == '"') {
      out.push_back('"');
      in_string = !in_string;
    } else if (c.cp == '\\') {
      out.push_back('\\');
      if (in_string) escape = true;
    } else if (!in_string && (c.cp == '{' || c.cp == '[')) {
      const std::size_t j = skip_white(in, i + 1);
      if (j < in.size() && in[j] == matching_closer(static_cast<char>(c.cp)) && !out.empty() &&
          may_precede_dropped_pair(out.back())) {
        dropped = true;
        i = j + 1;
        continue;
      }
      out.push_back(static_cast<char>(c.cp));
    } else if (!in_string && is_white(c.cp) && c.cp != ' ' && c.cp != '\t' && c.cp != '\n' && c.cp != '\r') {
      dropped = true;
    } else {
      out.append(in.substr(i, c.len));
    }
    i += c.len;
  }
  return dropped;
}

// Where the running bracket depth outside strings first goes past `limit`, or npos.
std::size_t depth_exceeded_at(std::string_view t, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return npos;
}

constexpr int kRepairPasses = 8;

// Work spent on JSON reading, in bytes handed to the reader or a repair pass.
struct Budget {
  std::size_t left = std::numeric_limits<std::size_t>::max();
  bool spent = false;
  bool take(std::size_t n) {
    if (spent || n > left) {
      spent = true;
      return false;
    }
    left -= n;
    return true;
  }
};

// The reader on a text that repair_json_text has (or has not yet) worked on;
// a text found too deep costs only the part read before the depth ran out.
std::optional<Json> read_charged(std::string_view text, Budget& budget, bool& too_deep) {
  const std::size_t deep_at = depth_exceeded_at(text, kReplyJsonDepth);
  too_deep = deep_at != npos;
  if (too_deep) {
    budget.take(deep_at + 1);
    return std::nullopt;
  }
  if (!budget.take(text.size())) return std::nullopt;
  auto v = parse_strict(text);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// parse_json_lenient; nullopt on failure or when the budget ran out
// (budget.spent). `zero_width` tells whether the text may hold any of the
// characters that repair removes first.
std::optional<Json> lenient(std::string_view text, Budget& budget, bool zero_width) {
  bool too_deep = false;
  if (auto v = read_charged(text, budget, too_deep)) return v;
  if (budget.spent) return std::nullopt;

  std::string current;
  bool current_tried = true;  // current failed the reader already
  if (zero_width) {
    if (!budget.take(text.size())) return std::nullopt;
    current = remove_zero_width(text);
    current_tried = current.size() == text.size();
  } else {
    // Repair drops only white space and empty pairs outside strings, which
    // lowers the running depth by at most one: too deep stays too deep.
    if (too_deep && depth_exceeded_at(text, kReplyJsonDepth + kRepairPasses) != npos) return std::nullopt;
    current = std::string(text);
  }

  std::string next;
  for (int k = 0; k < kRepairPasses; ++k) {
    if (!current_tried) {
      if (auto v = read_charged(current, budget, too_deep)) return v;
      if (budget.spent) return std::nullopt;
    }
    if (!budget.take(current.size())) return std::nullopt;
    if (!repair_pass(current, next)) return std::nullopt;  // unchanged, and it did not parse
    current.swap(next);
    current_tried = false;
  }
  return read_charged(current, budget, too_deep);
}

// ---- Indexed scanning for parse_tool_calls ------------------------------

// Every well-formed tag of a text, with the chain that repeated scanning
// follows (the next tag scanned from a tag's end) and, along that chain, the
// next tag of each kind the parser asks for.
class TagIndex {
 public:
  explicit TagIndex(std::string_view text) : text_(text) {
    for (std::size_t d = text.find(kDsml); d != npos; d = text.find(kDsml, d + 4)) {
      if (auto tag = parse_tag_at(text, d, attrs_)) tags_.push_back(*tag);
    }
    const auto m = static_cast<std::uint32_t>(tags_.size());
    succ_.assign(m + 1, m);
    for (std::uint32_t i = 0; i < m; ++i) succ_[i] = first_from(tags_[i].end);
    candidate_ = chain_search([](const Tag& t) {
      return !t.closing && (t.name == "calls" || t.name == "invoke" || t.name == "tool_calls");
    });
    close_invoke_ = chain_search([](const Tag& t) { return t.closing && t.name == "invoke"; });
    close_param_ = chain_search([](const Tag& t) { return t.closing && t.name == "parameter"; });
    close_calls_ = chain_search([](const Tag& t) { return t.closing && t.name == "calls"; });
    close_tool_calls_ = chain_search([](const Tag& t) { return t.closing && t.name == "tool_calls"; });
  }

  std::uint32_t none() const { return static_cast<std::uint32_t>(tags_.size()); }
  const Tag& tag(std::uint32_t i) const { return tags_[i]; }

  // The first tag whose DSML lies at or after x.
  std::uint32_t first_from(std::size_t x) const {
    const auto it = std::lower_bound(tags_.begin(), tags_.end(), x,
                                     [](const Tag& t, std::size_t pos) { return t.dsml < pos; });
    return static_cast<std::uint32_t>(it - tags_.begin());
  }

  std::uint32_t next_candidate(std::size_t pos) const { return candidate_[first_from(pos)]; }

  // A call from the opening invoke tag i, whose end tag must come before `limit` on the chain.
  std::optional<std::pair<ToolCall, std::uint32_t>> read_invoke(std::uint32_t i, std::uint32_t limit) const {
    const Tag& open = tags_[i];
    const auto name_attr = first_attr(open, attrs_, "name");
    if (!name_attr) return std::nullopt;
    const std::string_view name = utf8::trim(*name_attr);
    if (name.empty()) return std::nullopt;
    const std::uint32_t close = close_invoke_[succ_[i]];
    if (close >= limit) return std::nullopt;

    std::vector<std::pair<std::string_view, Json>> params;
    for (std::uint32_t k = succ_[i]; k != close;) {
      const Tag& t = tags_[k];
      if (t.closing || t.name != "parameter") {
        k = succ_[k];
        continue;
      }
      const std::string_view pname = first_attr(t, attrs_, "name").value_or(std::string_view());
      const std::uint32_t pclose = close_param_[succ_[k]];
      const bool closed = pclose < close;
      const std::size_t text_end = closed ? tags_[pclose].start : tags_[close].start;
      const std::string_view ptext = utf8::trim(text_.substr(t.end, text_end - t.end));
      params.emplace_back(pname, param_value(ptext, first_attr(t, attrs_, "string")));
      if (!closed) break;
      k = succ_[pclose];
    }
    ToolCall call;
    call.name = std::string(name);
    call.args = build_args(params);
    call.offset = open.start;
    return std::make_pair(std::move(call), close);
  }

  // Reads the container opened by tag i; returns where scanning goes on.
  std::size_t read_container(std::uint32_t i, std::vector<ToolCall>& calls) const {
    const Tag& open = tags_[i];
    const auto& closers = open.name == "calls" ? close_calls_ : close_tool_calls_;
    const std::uint32_t close = closers[succ_[i]];
    if (close == none()) return open.end;
    bool first = true;
    for (std::uint32_t k = succ_[i]; k != close;) {
      const Tag& t = tags_[k];
      if (t.closing || t.name != "invoke") {
        k = succ_[k];
        continue;
      }
      auto got = read_invoke(k, close);
      if (!got) {
        k = succ_[k];
        continue;
      }
      if (first && all_white(text_.substr(open.end, t.start - open.end))) got->first.offset = open.start;
      first = false;
      calls.push_back(std::move(got->first));
      k = succ_[got->second];
    }
    return tags_[close].end;
  }

 private:
  template <class Pred>
  std::vector<std::uint32_t> chain_search(Pred pred) const {
    const auto m = none();
    std::vector<std::uint32_t> next(m + 1, m);
    for (std::uint32_t i = m; i-- > 0;) next[i] = pred(tags_[i]) ? i : next[succ_[i]];
    return next;
  }

  std::string_view text_;
  std::vector<Tag> tags_;
  std::vector<Attr> attrs_;
  std::vector<std::uint32_t> succ_;
  std::vector<std::uint32_t> candidate_, close_invoke_, close_param_, close_calls_, close_tool_calls_;
};

// The next occurrence of a needle for queries that only move forward.
class NextFinder {
 public:
  NextFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t next(std::size_t from) {
    if (!valid_ || from < from_ || (found_ != npos && found_ < from)) {
      from_ = from;
      found_ = text_.find(needle_, from);
      valid_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_, needle_;
  std::size_t from_ = 0, found_ = npos;
  bool valid_ = false;
};

// Where cut_balanced_object ends for any "{" outside a string from `base` on,
// by one backward pass over the walk's states.
class BracketTable {
 public:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  BracketTable(std::string_view t, std::size_t base) : base_(base) {
    const std::size_t n = t.size();
    out_.assign(n - base + 1, kNone);
    in_.assign(n - base + 1, kNone);
    for (std::size_t x = n; x-- > base;) {
      const char c = t[x];
      const std::size_t r = x - base;
      if (c == '\\') in_[r] = x + 1 < n ? in_[r + 2] : kNone;
      else if (c == '"') in_[r] = out_[r + 1];
      else in_[r] = in_[r + 1];

      if (c == '}' || c == ']') {
        out_[r] = static_cast<std::uint32_t>(x);
      } else if (c == '{' || c == '[') {
        const std::uint32_t q = out_[r + 1];
        out_[r] = q == kNone ? kNone : out_[q + 1 - base];
      } else if (c == '"') {
        out_[r] = in_[r + 1];
      } else {
        out_[r] = out_[r + 1];
      }
    }
  }

  // The closing position of the object at p (p >= base), or npos.
  std::size_t close_of(std::size_t p) const {
    const std::uint32_t q = out_[p + 1 - base_];
    return q == kNone ? npos : q;
  }

 private:
  std::size_t base_;
  std::vector<std::uint32_t> out_, in_;
};

}  // namespace

std::optional<DsmlTag> scan_dsml_tag(std::string_view text, std::size_t from) {
  if (from > text.size() || text.find(kDsml, from) == npos) return std::nullopt;
  std::vector<Attr> attrs;
  const auto tag = scan_tag(text, from, attrs);
  if (!tag) return std::nullopt;
  return to_public(*tag, attrs);
}

std::optional<TagSpan> find_closing_tag(std::string_view text, std::size_t from, std::string_view name) {
  std::vector<Attr> attrs;
  for (std::size_t x = from; x <= text.size();) {
    attrs.clear();
    const auto tag = scan_tag(text, x, attrs);
    if (!tag) return std::nullopt;
    if (tag->closing && tag->name == name) return TagSpan{tag->start, tag->end};
    x = tag->end;
  }
  return std::nullopt;
}

std::optional<InvokeRead> read_invoke(std::string_view text, const DsmlTag& open) {
  const auto name_it = std::find_if(open.attributes.begin(), open.attributes.end(),
                                    [](const auto& a) { return a.first == "name"; });
  if (name_it == open.attributes.end()) return std::nullopt;
  const std::string_view name = utf8::trim(name_it->second);
  if (name.empty()) return std::nullopt;
  const auto close = find_closing_tag(text, open.end, "invoke");
  if (!close) return std::nullopt;
  const std::string_view body = text.substr(open.end, close->start - open.end);

  std::vector<std::pair<std::string_view, Json>> params;
  std::vector<Attr> attrs;
  for (std::size_t x = 0; x <= body.size();) {
    attrs.clear();
    const auto tag = scan_tag(body, x, attrs);
    if (!tag) break;
    if (tag->closing || tag->name != "parameter") {
      x = tag->end;
      continue;
    }
    const std::string_view pname = first_attr(*tag, attrs, "name").value_or(std::string_view());
    const auto pclose = find_closing_tag(body, tag->end, "parameter");
    const std::size_t text_end = pclose ? pclose->start : body.size();
    const std::string_view ptext = utf8::trim(body.substr(tag->end, text_end - tag->end));
    params.emplace_back(pname, param_value(ptext, first_attr(*tag, attrs, "string")));
    if (!pclose) break;
    x = pclose->start;
  }
  InvokeRead out;
  out.call.name = std::string(name);
  out.call.args = build_args(params);
  out.call.offset = open.start;
  out.end = close->end;
  return out;
}

std::optional<std::string_view> cut_balanced_object(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return text.substr(0, i + 1);
    }
  }
  return std::nullopt;
}

std::string repair_json_text(std::string_view text) {
  std::string current = remove_zero_width(text);
  std::string next;
  for (int k = 0; k < kRepairPasses; ++k) {
    if (parse_strict(current).ok()) break;
    if (!repair_pass(current, next)) break;
    current.swap(next);
  }
  return current;
}

Result<Json> parse_json_lenient(std::string_view text) {
  Budget unlimited;
  if (auto v = lenient(text, unlimited, has_zero_width(text))) return std::move(*v);
  return fail("invalid JSON");
}

std::string strip_tool_markup(std::string_view text) {
  if (text.find(kDsml) == npos) return std::string(text);
  std::string out;
  std::vector<Attr> attrs;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    attrs.clear();
    const auto tag = scan_tag(text, pos, attrs);
    if (!tag) {
      out.append(text.substr(pos));
      break;
    }
    if (tag->start > pos) out.append(text.substr(pos, tag->start - pos));
    if (tag->closing) {
      pos = tag->end;
      continue;
    }
    const auto close = find_closing_tag(text, tag->end, tag->name);
    if (!close) break;
    pos = close->end;
  }
  return out;
}

ParsedReply parse_tool_calls(std::string_view reply) {
  const std::string_view text = reply.substr(0, kMaxReplyScanBytes);
  const std::size_t n = text.size();
  ParsedReply out;
  Budget budget;
  budget.left = kParseWorkPerByte * n + kParseWorkBase;

  std::optional<TagIndex> tags;
  if (text.find(kDsml) != npos) tags.emplace(text);
  std::optional<BracketTable> brackets;
  NextFinder fences(text, kFence), bares(text, kBareStart), line_feeds(text, "\n"), fence_ends(text, kFence);
  // Fences on one line share their content; read it once.
  std::size_t cached_start = npos, cached_end = npos;
  std::optional<Json> cached_value;

  std::vector<std::size_t> zero_widths;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t len = 0;
    if (is_zero_width_at(text, i, len)) zero_widths.push_back(i);
  }
  auto zero_width_in = [&](std::size_t a, std::size_t b) {
    const auto it = std::lower_bound(zero_widths.begin(), zero_widths.end(), a);
    return it != zero_widths.end() && *it < b;
  };

  std::size_t pos = 0;
  while (pos < n && !budget.spent) {
    const std::size_t fp = fences.next(pos);
    const std::size_t bp = bares.next(pos);
    std::uint32_t ti = 0;
    std::size_t tp = npos;
    if (tags) {
      ti = tags->next_candidate(pos);
      if (ti != tags->none()) tp = tags->tag(ti).start;
    }
    const std::size_t p = std::min({fp, bp, tp});
    if (p == npos) break;

    if (p == fp) {
      pos = p + 3;
      const std::size_t lf = line_feeds.next(p + 3);
      if (lf == npos) continue;
      const std::size_t cstart = lf + 1;
      const std::size_t cend = fence_ends.next(cstart);
      if (cend == npos) continue;
      if (cstart != cached_start || cend != cached_end) {
        cached_value = lenient(utf8::trim(text.substr(cstart, cend - cstart)), budget, zero_width_in(cstart, cend));
        if (budget.spent) break;
        cached_start = cstart;
        cached_end = cend;
      }
      if (!cached_value) continue;
      auto name = tool_name_of(*cached_value);
      if (!name) continue;
      out.calls.push_back(json_call(*cached_value, std::move(*name), p));
      pos = cend + 3;
    } else if (p == bp) {
      pos = p + 1;
      if (!brackets) brackets.emplace(text, p);
      const std::size_t close = brackets->close_of(p);
      if (close == npos) continue;
      const auto value = lenient(text.substr(p, close + 1 - p), budget, zero_width_in(p, close + 1));
      if (!value) continue;
      auto name = tool_name_of(*value);
      if (!name) continue;
      out.calls.push_back(json_call(*value, std::move(*name), p));
      pos = close + 1;
    } else {
      const Tag& tag = tags->tag(ti);
      if (tag.name == "invoke") {
        auto got = tags->read_invoke(ti, tags->none());
        if (got) {
          out.calls.push_back(std::move(got->first));
          pos = tags->tag(got->second).end;
        } else {
          pos = tag.end;
        }
      } else {
        pos = tags->read_container(ti, out.calls);
      }
    }
  }
  if (!out.calls.empty()) out.lead_text = std::string(utf8::trim(text.substr(0, out.calls.front().offset)));
  return out;
}

}  // namespace pellix::exec
