#include "src/net/detail/head_text.hpp"

#include <boost/beast/http.hpp>

namespace pellix::net::detail {

namespace {

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

void begin_status_line(std::string& out, unsigned version, int status) {
  const unsigned code = static_cast<unsigned>(status);
  const char line[] = {'H',
                       'T',
                       'T',
                       'P',
                       '/',
                       static_cast<char>('0' + version / 10),
                       '.',
                       static_cast<char>('0' + version % 10),
                       ' ',
                       static_cast<char>('0' + code / 100 % 10),
                       static_cast<char>('0' + code / 10 % 10),
                       static_cast<char>('0' + code % 10),
                       ' '};
  out.assign(line, sizeof line);
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(code));
  out.append(reason.data(), reason.size());
  out.append("\r\n", 2);
}

void begin_request_line(std::string& out, std::string_view method, std::string_view target) {
  out.assign(method);
  out.push_back(' ');
  out.append(target);
  out.append(" HTTP/1.1\r\n");
}

void add_field(std::string& out, std::string_view name, std::string_view value) {
  value = trim_blanks(value);
  out.append(name);
  out.append(": ", 2);
  out.append(value);
  out.append("\r\n", 2);
}

}  // namespace pellix::net::detail
