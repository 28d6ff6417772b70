// A private X server (Xvfb) for visible browsers, stopped with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/node/browser/browser_fixture.hpp"

namespace pellix::node::browser::testing {

class Xvfb {
 public:
  Xvfb() {
    for (int n = 90 + ::getpid() % 300;; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      display = ":" + std::to_string(n);
      std::string prog = "/usr/bin/Xvfb";
      std::vector<std::string> args = {prog, display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(50ms);
      return;
    }
  }
  ~Xvfb() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The whole screen as a PNG beside the test program; its path.
  std::string screenshot(const std::string& name) {
    const std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
    const std::string cmd = "import -display " + display + " -window root " + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? path : "";
  }

  pid_t pid = -1;
  std::string display;
};

}  // namespace pellix::node::browser::testing
