// Text encodings of files: UTF-16 and GB18030 through iconv, strictly (a
// malformed sequence fails the whole conversion; nothing is skipped).
//
// Thread-safety: stateless; each call opens its own converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::tools {

// Bytes that are not UTF-8: a byte-order mark (EF BB BF, FF FE, FE FF) picks
// UTF-8, UTF-16LE or UTF-16BE and is dropped; without one the bytes are read
// as GB18030. Nothing when the chosen decoder meets a malformed sequence.
std::optional<std::string> decode_non_utf8_text(std::string_view bytes);

// UTF-8 text as GB18030 bytes; nothing when the text is not valid UTF-8.
std::optional<std::string> encode_gb18030(std::string_view utf8_text);

}  // namespace pellix::tools
