#include "src/node/tools/command_output.hpp"

#include <optional>

#include "src/base/utf8.hpp"
#include "src/node/tools/text_codec.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

std::string decode_command_output(std::string_view bytes) {
  std::string text;
  if (utf8::is_valid(bytes)) {
    text.assign(bytes);
  } else if (std::optional<std::string> decoded = decode_non_utf8_text(bytes)) {
    text = std::move(*decoded);
  } else {
    text = utf8::make_valid(bytes);
  }
  if (text.size() <= kCommandOutputMaxBytes) return text;
  std::string cut(utf8::cut_bytes(text, kCommandOutputMaxBytes));
  cut += texts::kOutputCut;
  return cut;
}

}  // namespace pellix::tools
