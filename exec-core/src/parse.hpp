// Tool calls in model text: the JSON notation ({"tool": ..., "args": ...},
// bare or fenced) and the DSML invoke/parameter tag markup. Pure text work.
//
// Model text is outside input. parse_tool_calls indexes the DSML tags once and
// follows precomputed chains, so every tag, closing-tag and bracket lookup is
// linear in the reply. The one part without such a shortcut is JSON parsing of
// candidate objects that overlap each other (deeply nested broken objects): it
// runs under a work budget of kParseWorkPerByte bytes per reply byte plus
// kParseWorkBase; once spent, the scan ends as if no further call followed.
// The index costs memory in proportion to the reply, so only the first
// kMaxReplyScanBytes of a reply are scanned for calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::exec {

// Nesting depth accepted in JSON read from model text.
inline constexpr int kReplyJsonDepth = 128;
inline constexpr std::size_t kParseWorkPerByte = 32;
inline constexpr std::size_t kParseWorkBase = std::size_t{1} << 20;
inline constexpr std::size_t kMaxReplyScanBytes = std::size_t{8} << 20;

struct DsmlTag {
  std::size_t start = 0;  // its "<"
  std::size_t end = 0;    // just after its ">"
  bool closing = false;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // as written
};

struct TagSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct InvokeRead {
  ToolCall call;
  std::size_t end = 0;  // after the invoke end tag
};

struct ParsedReply {
  std::string lead_text;  // trimmed text before the first call; empty without calls
  std::vector<ToolCall> calls;
};

// The first well-formed tag whose "DSML" lies at or after `from`.
std::optional<DsmlTag> scan_dsml_tag(std::string_view text, std::size_t from);
// The first end tag named `name` along the tag chain from `from`; nesting is not tracked.
std::optional<TagSpan> find_closing_tag(std::string_view text, std::size_t from, std::string_view name);
// `open` is an opening tag named "invoke" scanned from `text`.
std::optional<InvokeRead> read_invoke(std::string_view text, const DsmlTag& open);

// `text` starts with "{": the shortest prefix whose brackets (either kind) balance.
std::optional<std::string_view> cut_balanced_object(std::string_view text);
std::string repair_json_text(std::string_view text);
Result<Json> parse_json_lenient(std::string_view text);

// The text with every DSML element removed (unclosed ones cut the rest).
std::string strip_tool_markup(std::string_view text);
ParsedReply parse_tool_calls(std::string_view reply);

}  // namespace pellix::exec
