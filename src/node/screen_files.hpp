// Screenshot files in the folder `screens` of the node folder.
//
// Thread-safety: any thread; blocking; takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node {

// Answers a `screen_fetch` payload {name}: {ok: true, b64} with the file in
// standard base64, or {ok: false, missing: true} when no such regular file
// exists. The name must be 1 to 120 bytes of A-Z a-z 0-9 . _ - without "..",
// else "截图名不对"; a read failure is "截图读不出: {}".
Result<Json> read_screen_file(const std::filesystem::path& node_dir, const Json& payload);

// Writes one picture as `screens`/file_name, making the folder with its
// parents ("截图目录建不了: {}"). The write goes through a temp file and a
// rename: a failure ("截图写不进盘: {}") leaves no partial picture that later
// turns would keep sending.
Status write_screen_file(const std::filesystem::path& node_dir, std::string_view file_name, std::string_view bytes);

// "{session_id}-{ns}.png", or none when the session id is not a plain file name.
std::optional<std::string> screen_file_name(std::string_view prefix, std::string_view session_id, std::int64_t ns);

// Nanoseconds since the Unix epoch, 0 before it.
std::int64_t screen_clock_ns();

// Turns a tool result carrying standard base64 `b64` into a saved picture:
// the same object without `b64` and with `image` = the file name
// "{session_id}-{ns}.png". An empty or undecodable `b64`, or a session id
// that is not a plain file name, writes nothing.
Result<Json> save_screen_png(Json value, const std::filesystem::path& node_dir, const std::string& session_id);

}  // namespace pellix::node
