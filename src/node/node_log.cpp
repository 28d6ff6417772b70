#include "src/node/node_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "src/base/set_once.hpp"
#include "src/base/text_template.hpp"
#include "src/node/node_clock.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

SetOnce<std::filesystem::path> g_node_dir;

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool set_node_dir(const std::filesystem::path& dir) { return g_node_dir.set(dir); }

std::optional<std::filesystem::path> node_dir() { return g_node_dir.get(); }

std::filesystem::path node_folder_of(const std::filesystem::path& config_path) {
  auto parent = config_path.parent_path();
  if (parent.empty()) return ".";
  return parent;
}

void append_node_log_line(const std::filesystem::path& dir, std::string_view message, std::int64_t unix_secs) {
  const auto file = dir / texts::kNodeLogFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: O_APPEND keeps concurrent lines whole.
  write_all(fd, fill(texts::kLogLine, unix_secs, message));
  ::close(fd);
}

void node_log(std::string_view message) {
  const std::string line = fill(texts::kStderrLine, message);
  write_all(STDERR_FILENO, line);
  const auto* dir = g_node_dir.peek();
  if (!dir) return;
  append_node_log_line(*dir, message, node_unix_seconds());
}

}  // namespace pellix::node
