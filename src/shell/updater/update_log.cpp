/*
 * Builds the whole line first and then appends it with a single write, creating folder and file as
 * needed.
 */
#include "src/shell/updater/update_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "src/base/clock.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/shell/updater/texts.hpp"

namespace pellix::shell::updater {

void append_update_log(const std::filesystem::path& data_dir, std::string_view message, const UnixClock& now) {
  // An empty folder would make the path relative and put the log in the working directory.
  if (data_dir.empty()) return;
  (void)make_dirs(data_dir);
  // A clock answering -5 is written as 0.
  const std::int64_t seconds = std::max<std::int64_t>(0, now ? now() : unix_seconds());
  const std::string line = fill(texts::kLogLine, seconds, message);
  const std::string path = (data_dir / texts::kLogFileName).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace pellix::shell::updater
