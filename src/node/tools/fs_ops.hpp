// File operations on the authorised folders: read, list, write, search,
// mkdir, delete (to the recycle bin) and rename. Served to the agent's file
// tools and to the cloud's "fs_" tasks.
//
// Every target goes through resolve_share_path first. Writes replace a file
// atomically (a sibling temp file renamed over it), so a failed write leaves
// the old content; the authorised folder itself is never deleted or renamed.
//
// Thread-safety: stateless and synchronous (blocks on the file system); calls
// may run concurrently, also on the same file, uncoordinated.
#pragma once

#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/config.hpp"

namespace pellix::tools {

// `op` compared exactly; an unknown one fails with "未知文件操作: {}".
// A reply is a JSON object with `ok` true; a failure is one sentence.
Result<Json> handle_fs_op(node::ConfigStore& config, std::string_view op, const Json& args);

}  // namespace pellix::tools
