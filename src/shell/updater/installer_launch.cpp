#include "src/shell/updater/installer_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <csignal>
#include <cstring>
#include <string>

extern char** environ;

namespace pellix::shell::updater {

Status start_installer(const std::filesystem::path& installer, const std::filesystem::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;  // the program ignores SIGPIPE; the installer starts with the default
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::string path = installer.string();
  std::string arg = program.string();
  char* argv[] = {path.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return fail(std::strerror(err));
  return {};
}

}  // namespace pellix::shell::updater
