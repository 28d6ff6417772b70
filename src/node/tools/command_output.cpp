#include "src/node/tools/command_output.hpp"

#include <optional>

#include "src/base/utf8.hpp"
#include "src/node/tools/text_codec.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

// A stream cut while it was read may end inside a UTF-8 sequence.
std::string_view without_split_tail(std::string_view bytes) {
  for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
    if (utf8::is_valid(bytes.substr(0, bytes.size() - k))) return bytes.substr(0, bytes.size() - k);
  }
  return bytes;
}

}  // namespace

std::string decode_command_output(std::string_view bytes, bool dropped) {
  if (dropped && !utf8::is_valid(bytes)) bytes = without_split_tail(bytes);
  std::string text;
  if (utf8::is_valid(bytes)) {
    text.assign(bytes);
  } else if (std::optional<std::string> decoded = decode_non_utf8_text(bytes)) {
    text = std::move(*decoded);
  } else {
    text = utf8::make_valid(bytes);
  }
  if (text.size() <= kCommandOutputMaxBytes && !dropped) return text;
  std::string cut(utf8::cut_bytes(text, kCommandOutputMaxBytes));
  cut += texts::kOutputCut;
  return cut;
}

}  // namespace pellix::tools
