// The mapping of the agent's file tools onto the file operations, without
// doing any of them.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::tools {

struct FileToolCall {
  std::string op;                 // read, list, write, search, mkdir, delete, rename
  Json args;                      // what reaches handle_fs_op
  std::vector<Json> mkdirs_first; // write_file: a "mkdir" of the parent folder, result ignored
};

// Nothing for a name that is no file tool. Only "path" (already normalised by
// the caller), "pattern", "glob", "text" and "to" pass; offset and limit of
// read_file stay with the executor.
std::optional<FileToolCall> file_tool_call(std::string_view name, const std::string& share,
                                           const std::string& call_path, const Json& tool_args);

// read_file's reply with its text replaced by the requested page; a reply
// without a text (an image, a binary) unchanged.
Json page_read_reply(Json reply, const Json& tool_args);

}  // namespace pellix::tools
