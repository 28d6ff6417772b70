#include "src/platform/autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "src/base/files.hpp"
#include "src/base/os_error.hpp"

namespace pellix::platform {

namespace {

std::filesystem::path entry_path(const AutostartEntry& e) {
  std::filesystem::path dir = e.autostart_dir;
  if (dir.empty()) {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    if (cfg && *cfg) dir = std::filesystem::path(cfg) / "autostart";
    else if (const char* home = std::getenv("HOME"); home && *home)
      dir = std::filesystem::path(home) / ".config" / "autostart";
  }
  return dir / (e.app_id + ".desktop");
}

// Desktop entry Exec values quote arguments that hold spaces or reserved characters.
std::string quote_exec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Result<bool> autostart_enabled(const AutostartEntry& entry) {
  const auto path = entry_path(entry);
  auto text = read_file(path, 1 << 20);
  if (!text) {
    if (!std::filesystem::exists(path)) return false;
    return std::move(text).take_error();
  }
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

Status autostart_enable(const AutostartEntry& entry) {
  const auto path = entry_path(entry);
  if (path.parent_path().empty()) return fail("no home folder for the autostart entry");
  PELLIX_TRY_VOID(make_dirs(path.parent_path(), 0755));
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.name +
                           "\nExec=" + quote_exec(entry.exec.string()) +
                           "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
  return write_file_atomic(path, text, {.mode = 0644});
}

Status autostart_disable(const AutostartEntry& entry) {
  const auto path = entry_path(entry);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec.value() != ENOENT) return fail(os_error_text(ec));
  return {};
}

}  // namespace pellix::platform
