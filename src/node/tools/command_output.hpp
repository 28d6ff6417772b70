// Raw bytes of a command's output stream as text for the model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellix::tools {

// Past this many UTF-8 bytes a decoded stream is cut (at a character boundary).
inline constexpr std::size_t kCommandOutputMaxBytes = 524288;
// Raw bytes held of a stream while it is read: enough for the cap in any of
// the decodings (UTF-16 needs two bytes for one of ASCII).
inline constexpr std::size_t kCommandOutputKeepBytes = 2 * kCommandOutputMaxBytes + 4;

// Valid UTF-8 as it is (a byte-order mark stays); otherwise by its byte-order
// mark UTF-8, UTF-16LE or UTF-16BE, else GB18030; when that decoder meets a
// malformed sequence, all bytes as UTF-8 with U+FFFD. Then the length cap.
// `dropped`: the stream went on past `bytes` (its last character may be
// split there), so the text is marked as cut in any case.
std::string decode_command_output(std::string_view bytes, bool dropped = false);

}  // namespace pellix::tools
