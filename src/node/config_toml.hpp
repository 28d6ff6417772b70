// Decoding and encoding of home-node.toml. Pairing and the store decode the
// file by the same rules; both writers write the same fixed layout.
//
// Thread-safety: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/node/config.hpp"

namespace pellix::node {

// Decodes a whole document: unknown keys are skipped, missing ones take their
// defaults, one value of the wrong kind refuses the whole text. Nothing is
// trimmed or normalised.
Result<RawCfg> decode_config_text(std::string_view text);

// The whole record in the fixed layout, every key written, defaults included.
std::string encode_config(const RawCfg& cfg);

// One TOML string that reads back as `text`: a literal string for a text with
// a backslash that a literal string can hold, else a basic string with escapes.
std::string toml_string(std::string_view text);

}  // namespace pellix::node
