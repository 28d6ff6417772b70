#include "src/shell/updater/dotted_version.hpp"

#include <charconv>

namespace pellix::shell::updater {

namespace {

std::optional<std::uint64_t> parse_part(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<DottedVersion> parse_dotted_version(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return DottedVersion{parts[0], parts[1], parts[2]};
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto c = parse_dotted_version(candidate);
  auto a = parse_dotted_version(current);
  return c && a && *c > *a;
}

}  // namespace pellix::shell::updater
