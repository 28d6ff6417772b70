#include "src/node/agent/saved_dialogues.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "src/base/clock.hpp"
#include "src/base/files.hpp"
#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/node_log.hpp"
#include "src/node/texts.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;

namespace {

std::uint64_t now_secs() {
  const auto s = unix_seconds();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

fs::path sessions_dir(const fs::path& node_dir) { return node_dir / core_texts::kSessionsFolder; }

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;  // a NUL would cut the name short
  }
  return name.find_first_of("/\\:") == std::string_view::npos;
}

fs::path session_file_path(const fs::path& node_dir, std::string_view session_id) {
  return sessions_dir(node_dir) / (std::string(session_id) + ".json");
}

void save_session(const fs::path& node_dir, const std::string& session_id, const std::string& share,
                  const std::string& path, const std::vector<Json>& messages) {
  if (!is_plain_file_name(session_id)) return;
  if (Status made = make_dirs(sessions_dir(node_dir), 0755); !made) {
    node_log(pellix::fill(texts::kSaveDirFailedLog, session_id, made.error()));
    return;
  }
  const std::size_t from = messages.size() > kSavedMessagesMax ? messages.size() - kSavedMessagesMax : 0;
  Json kept = Json::array();
  for (std::size_t i = from; i < messages.size(); ++i) kept.push_back(messages[i]);
  const Json saved{{"session_id", session_id},
                   {"share", share},
                   {"path", path},
                   {"updated_ts", now_secs()},
                   {"messages", std::move(kept)}};
  const fs::path target = session_file_path(node_dir, session_id);
  fs::path temp = target;
  temp.replace_extension(".json.tmp");
  const std::string text = dump_json(saved);
  {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    std::string err;
    if (written) {
      std::size_t off = 0;
      while (off < text.size()) {
        const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          written = false;
          break;
        }
        off += static_cast<std::size_t>(n);
      }
      if (written && ::fsync(fd) != 0) written = false;
    }
    if (!written) err = os_error_text(errno);
    if (fd >= 0) ::close(fd);
    if (!written) {
      node_log(pellix::fill(texts::kSaveWriteFailedLog, session_id, err));
      return;
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    node_log(pellix::fill(texts::kSaveRenameFailedLog, session_id, os_error_text(errno)));
  }
}

std::vector<Json> load_session_messages(const fs::path& node_dir, const std::string& session_id) {
  if (!is_plain_file_name(session_id)) return {};
  auto text = read_file(session_file_path(node_dir, session_id));
  if (!text || !utf8::is_valid(*text)) return {};
  auto parsed = parse_json(*text);
  if (!parsed) {
    node_log(pellix::fill(texts::kSaveCorruptLog, session_id, parsed.error()));
    return {};
  }
  const Json* list = json_array(*parsed, "messages");
  if (!list) return {};
  return std::vector<Json>(list->begin(), list->end());
}

void append_audit_line(const fs::path& node_dir, const std::string& session_id, const std::string& tool,
                       const Json& args, bool ok) {
  if (!is_plain_file_name(session_id)) return;
  const Json line{{"ts", now_secs()},
                  {"tool", tool},
                  {"args", std::string(utf8::cut_chars(dump_json(args), kAuditArgsChars))},
                  {"ok", ok}};
  (void)make_dirs(sessions_dir(node_dir), 0755);
  const fs::path file = sessions_dir(node_dir) / (session_id + "-audit.jsonl");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    node_log(pellix::fill(texts::kAuditFailedLog, session_id));
    return;
  }
  const std::string text = dump_json(line) + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace pellix::node::agent
