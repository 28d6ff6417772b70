// A private D-Bus session with an unlocked gnome-keyring for tests of the
// system credential store. HOME and the bus address are pointed at a temp
// folder for the current process only.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pellix::testing {

class KeyringSession {
 public:
  KeyringSession() {
    char tmpl[] = "/tmp/pellix-keyring-XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
    FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!p) return;
    char addr[512] = {0};
    char pid[64] = {0};
    if (fgets(addr, sizeof addr, p) && fgets(pid, sizeof pid, p)) {
      std::string a(addr);
      while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
      setenv("DBUS_SESSION_BUS_ADDRESS", a.c_str(), 1);
      bus_pid_ = std::atoi(pid);
    }
    pclose(p);
    if (bus_pid_ <= 0) return;
    FILE* k = popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "w");
    if (!k) return;
    fputs("test-password", k);
    ready_ = pclose(k) == 0;
  }
  ~KeyringSession() {
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);  // the keyring daemon leaves with its bus
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  bool ready() const { return ready_; }

 private:
  std::filesystem::path home_;
  int bus_pid_ = -1;
  bool ready_ = false;
};

}  // namespace pellix::testing
