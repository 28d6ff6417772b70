// Header lists shared by the HTTP client and server: names keep their case and
// order, and a name may occur several times.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// ASCII case-insensitive comparison, as header names are compared.
bool iequals(std::string_view a, std::string_view b);

// First value of a header, or nullptr.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

// A name that is a token and a value without CR, LF or NUL: safe to put on the wire.
bool header_is_safe(std::string_view name, std::string_view value);

}  // namespace pellix::net
