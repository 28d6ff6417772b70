// Screenshot files in the folder `screens` of the node folder.
//
// Thread-safety: any thread; blocking; takes no lock.
#pragma once

#include <filesystem>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node {

// Answers a `screen_fetch` payload {name}: {ok: true, b64} with the file in
// standard base64, or {ok: false, missing: true} when no such regular file
// exists. The name must be 1 to 120 bytes of A-Z a-z 0-9 . _ - without "..",
// else "截图名不对"; a read failure is "截图读不出: {}".
Result<Json> read_screen_file(const std::filesystem::path& node_dir, const Json& payload);

}  // namespace pellix::node
