// Message heads written as text into one string that a connection reuses,
// then sent with their body in one gather write. Beast's field list costs an
// allocation per field and its serializer walks a chain of buffer views per
// write; for a forwarded call both are paid twice (upstream and downstream).
// The bytes are those Beast's serializer writes for the same fields.
//
// Names and values must already be checked (header_is_safe): nothing here
// escapes or refuses a byte.
#pragma once

#include <string>
#include <string_view>

namespace pellix::net::detail {

// "HTTP/x.y ddd reason\r\n", `out` cleared first.
void begin_status_line(std::string& out, unsigned version, int status);
// "METHOD target HTTP/1.1\r\n", `out` cleared first.
void begin_request_line(std::string& out, std::string_view method, std::string_view target);
// "name: value\r\n", the value without surrounding blanks.
void add_field(std::string& out, std::string_view name, std::string_view value);
// The empty line that ends a head.
inline void end_head(std::string& out) { out.append("\r\n", 2); }

}  // namespace pellix::net::detail
