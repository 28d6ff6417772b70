// Raw bytes of a command's output stream as text for the model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellix::tools {

// Past this many UTF-8 bytes a decoded stream is cut (at a character boundary).
inline constexpr std::size_t kCommandOutputMaxBytes = 524288;

// Valid UTF-8 as it is (a byte-order mark stays); otherwise by its byte-order
// mark UTF-8, UTF-16LE or UTF-16BE, else GB18030; when that decoder meets a
// malformed sequence, all bytes as UTF-8 with U+FFFD. Then the length cap.
std::string decode_command_output(std::string_view bytes);

}  // namespace pellix::tools
