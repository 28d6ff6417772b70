// "{}" templates: each placeholder is filled left to right with the next
// argument; inserted text is never scanned again. Extra placeholders stay as
// they are; extra arguments are ignored.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pellix {

std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args);

namespace detail {
inline std::string_view as_text(std::string_view s) { return s; }
inline std::string_view as_text(const std::string& s) { return s; }
inline std::string_view as_text(const char* s) { return s; }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string as_text(T v) { return std::to_string(v); }
inline std::string_view as_text(bool b) { return b ? "true" : "false"; }
}  // namespace detail

template <class... Args>
std::string fill(std::string_view tmpl, const Args&... args) {
  // Keep converted temporaries alive for the call.
  auto call = [&](const auto&... texts) {
    return fill_template(tmpl, {std::string_view(texts)...});
  };
  return call(detail::as_text(args)...);
}

}  // namespace pellix
