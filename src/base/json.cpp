/*
 * Parses outside JSON text into a Result and reads typed members without throwing. Parsing first
 * rejects NUL bytes and excess nesting with cheap scans, then runs the library's parser, with a
 * callback only when duplicate keys must be refused. The getters all go through one member lookup
 * and add their own kind check, so a missing key and a wrong kind look the same to callers.
 */
#include "src/base/json.hpp"

#include <set>
#include <vector>

#include "src/base/text_template.hpp"

namespace pellix {

namespace {

// {key}
constexpr std::string_view kDuplicateField = "duplicate field `{}`";

// Depth of the deepest array/object, scanning outside strings; stops early past limit.
bool depth_within(std::string_view text, int max_depth) {
  // With max_depth 1, "[1]" passes and "[[1]]" fails at its second bracket. Unbalanced text is not
  // judged here; the parser rejects it later.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string and brackets after
      // it are still ignored.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

// Leaves refuse_duplicate_keys at false, so repeated keys are accepted on this path.
Result<Json> parse_json(std::string_view text, int max_depth) {
  return parse_json(text, JsonParseOptions{max_depth});
}

Result<Json> parse_json(std::string_view text, const JsonParseOptions& options) {
  // The library's reader takes a NUL byte for the end of input and would accept
  // whatever follows one; a NUL is never valid JSON.
  if (text.find('\0') != std::string_view::npos) return fail("invalid JSON");
  if (!depth_within(text, options.max_depth)) return fail("JSON nested too deeply");
  if (!options.refuse_duplicate_keys) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return fail("invalid JSON");
    return j;
  }
  // The keys seen so far in each open object; the parser's map would keep
  // only one of two equal keys without a word.
  std::vector<std::set<std::string>> open_objects;
  // Only the first repeated key is remembered, and parsing carries on to the end.
  std::optional<std::string> duplicate;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // Returning false would make the parser drop the value.
    return true;
  };
  Json j = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  // Checked before the duplicate, so malformed text is reported as invalid JSON even if a key was
  // repeated earlier.
  if (j.is_discarded()) return fail("invalid JSON");
  if (duplicate) return fail(fill(kDuplicateField, *duplicate));
  return j;
}

std::string dump_json(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pointer refers into `obj`, so it must not outlive it or a change to that member. A member
// whose value is null still gives a non-null pointer.
const Json* json_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> json_string(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// An empty string that is present is returned as it is; the fallback does not replace it.
std::string json_string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  auto s = json_string(obj, key);
  return s ? *s : std::string(fallback);
}

std::optional<bool> json_bool(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> json_i64(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m) return std::nullopt;
  // is_number_integer is true for unsigned values too, hence the second test. The parser stores
  // non-negative integers as unsigned, so 5 takes the branch below and -5 this one.
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<std::int64_t>();
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    // 9223372036854775807 is returned; one more gives nullopt instead of wrapping negative. Floats
    // such as 1.0 are refused as well.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> json_u64(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  // Reached by negative numbers from parsed text and by signed values set from code, where a plain
  // int 5 is stored as signed.
  if (m->is_number_integer()) {
    const auto i = m->get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

// Accepts integers as well as floats; beyond 2^53 an integer may be rounded.
std::optional<double> json_number(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

const Json* json_object(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  return m && m->is_object() ? m : nullptr;
}

const Json* json_array(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  return m && m->is_array() ? m : nullptr;
}

}  // namespace pellix
