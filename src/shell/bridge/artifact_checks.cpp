#include "src/shell/bridge/artifact_checks.hpp"

#include "src/base/utf8.hpp"

namespace pellix::shell::bridge {

namespace {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool reserved_stem(std::string_view file_name) {
  const std::string stem = ascii_upper(file_name.substr(0, file_name.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Programs, scripts, launchers and installers of this desktop and of others
// (a file may be passed on, and some openers hand scripts to an interpreter).
constexpr std::string_view kRunningExtensions[] = {
    "desktop", "sh",   "bash", "zsh",  "csh",  "ksh",   "fish",   "run",  "bin",  "appimage", "deb",
    "rpm",     "snap", "flatpakref", "flatpak", "jar",  "jnlp",  "py",     "pyw",  "pyc",  "pl",       "rb",
    "php",     "js",   "mjs",  "jse",  "vbs",  "vbe",   "wsf",    "wsh",  "exe",  "com",      "scr",
    "pif",     "cpl",  "msi",  "msp",  "bat",  "cmd",   "ps1",    "psm1", "lnk",  "hta",      "reg",
    "docm",    "xlsm", "pptm", "apk",  "command", "tool", "action", "workflow"};

}  // namespace

std::string artifact_file_name(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

bool artifact_name_ok(std::string_view file_name) {
  if (file_name.empty() || file_name.size() > 120 || file_name == "." || file_name == "..") return false;
  for (std::size_t i = 0; i < file_name.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(file_name, i, len);
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
    i += len == 0 ? 1 : len;
  }
  return !reserved_stem(file_name);
}

bool runs_by_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = utf8::to_lower(file_name.substr(dot + 1));
  for (std::string_view e : kRunningExtensions) {
    if (ext == e) return true;
  }
  return false;
}

bool runs_by_content(std::string_view content) {
  if (content.starts_with("\x7f" "ELF") || content.starts_with("MZ") || content.starts_with("#!")) return true;
  // A desktop entry may open with blank and comment lines.
  std::string_view rest = content;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const auto eol = rest.find('\n');
    const std::string_view line = utf8::trim(rest.substr(0, eol));
    if (!line.empty() && !line.starts_with("#")) return line.starts_with("[Desktop Entry]");
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return false;
}

}  // namespace pellix::shell::bridge
