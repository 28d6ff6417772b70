// Reading of conf.toml's [backend] table: the two origins a user may set.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::app {

struct ConfOrigins {
  std::optional<std::string> kivra_url;
  std::optional<std::string> moxdal_url;
};

// The origins as written (not cleaned). Nothing when the text gives no usable
// content: not valid UTF-8 (error left empty), or a TOML fault or a wrong type
// (error set, `source` naming the file in it).
std::optional<ConfOrigins> read_backend_conf_text(std::string_view text, std::string_view source, std::string& error);

}  // namespace pellix::app
