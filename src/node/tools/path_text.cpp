#include "src/node/tools/path_text.hpp"

#include <algorithm>

#include "src/base/utf8.hpp"

namespace pellix::tools {

namespace {

std::string slashed(std::string_view path) {
  std::string s(utf8::trim(path));
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string_view strip_slashes(std::string_view s, bool leading) {
  if (leading) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  }
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// A leading "/" kept, trailing ones dropped.
std::string absolute_form(std::string_view s) {
  std::string_view body = strip_slashes(s, false);
  return body.empty() ? std::string("/") : std::string(body);
}

}  // namespace

std::string normalize_slashes(std::string_view path) {
  const std::string s = slashed(path);
  std::string out(strip_slashes(s, true));
  if (out == ".") out.clear();
  return out;
}

std::string agent_call_path(std::string_view path, bool full_control) {
  const std::string s = slashed(path);
  if (full_control && !s.empty() && s.front() == '/') return absolute_form(s);
  return normalize_slashes(path);
}

CleanPath clean_share_path(std::string_view path, bool full_control) {
  const std::string s = slashed(path);
  // A NUL would cut the path short at the system call, naming another file.
  if (s.find('\0') != std::string::npos) return {PathKind::kForeign, s};
  if (full_control && !s.empty() && s.front() == '/') return {PathKind::kAbsolute, absolute_form(s)};
  if (s.rfind("//", 0) == 0 || s.find(':') != std::string::npos) return {PathKind::kForeign, s};
  return {PathKind::kRelative, std::string(strip_slashes(s, true))};
}

}  // namespace pellix::tools
