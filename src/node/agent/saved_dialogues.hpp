// The per-session files in agent-sessions of the node folder: the saved
// dialogue "{id}.json" (replaced through "{id}.json.tmp" and a rename) and
// the audit log "{id}-audit.jsonl". A session id that is not a plain file
// name gets no files. Pruning is the node core's prune_saved_sessions.
//
// Thread-safety: each session's files are written by its own dialogue loop,
// one call at a time; blocking, short. Failures are logged, never returned.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::node::agent {

inline constexpr std::size_t kSavedMessagesMax = 400;
inline constexpr std::size_t kAuditArgsChars = 80;

// Not empty, not "." or "..", no "/", "\" or ":".
bool is_plain_file_name(std::string_view name);

std::filesystem::path session_file_path(const std::filesystem::path& node_dir, std::string_view session_id);

// Writes the last 400 messages with the session's share and path.
void save_session(const std::filesystem::path& node_dir, const std::string& session_id, const std::string& share,
                  const std::string& path, const std::vector<Json>& messages);

// The saved messages, or none (missing, unreadable, not JSON: the last one logged).
std::vector<Json> load_session_messages(const std::filesystem::path& node_dir, const std::string& session_id);

void append_audit_line(const std::filesystem::path& node_dir, const std::string& session_id, const std::string& tool,
                       const Json& args, bool ok);

}  // namespace pellix::node::agent
