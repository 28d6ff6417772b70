// Test-only launcher: the desktop program's set-up without GTK (data folder,
// origins, loopback server, node), for UI tests that drive the page in an
// ordinary browser. Prints "ready {url}" on standard output once the server
// answers, then serves until it is killed. The same environment as the
// program applies (XDG folders, PELLIX_UI_PORT, PELLIX_KIVRA_URL, ...).
#include <unistd.h>

#include <cstdio>

#include "src/platform/paths.hpp"
#include "src/shell/backend_start.hpp"

int main() {
  auto data_dir = pellix::platform::app_local_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 1;
  }
  auto started = pellix::shell::start_backend(pellix::shell::BackendStartOptions{*data_dir});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("ready %s\n", started->main_url.c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
