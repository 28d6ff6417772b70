#include "src/app/ui_page_policy.hpp"

#include "src/app/embedded_ui.hpp"

namespace pellix::app {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_script_path(std::string_view path) { return ends_with(path, ".js") || ends_with(path, ".mjs"); }

// A path that would end or split a source expression is left out (and so refused).
bool fits_source_expression(std::string_view path) {
  for (const char c : path) {
    if (c <= ' ' || c == ';' || c == ',' || c == '\'' || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string ui_page_csp(std::span<const std::string> origins) {
  std::string scripts;
  for (const auto& file : embedded_ui_files()) {
    if (!is_script_path(file.path) || !fits_source_expression(file.path)) continue;
    for (const auto& origin : origins) {
      scripts += ' ';
      scripts += origin;
      scripts += '/';
      scripts += file.path;
    }
  }
  if (scripts.empty()) scripts = " 'none'";
  // Workers reach no bridge: those of the embedded scripts stay possible
  // (without worker-src they would follow child-src).
  return "script-src" + scripts + "; worker-src" + scripts + "; frame-src 'none'; child-src 'none'; object-src 'none'";
}

bool is_ui_page_path(std::string_view relative_path) {
  return ends_with(relative_path, ".html") || ends_with(relative_path, ".htm");
}

}  // namespace pellix::app
