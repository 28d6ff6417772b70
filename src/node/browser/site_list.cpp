#include "src/node/browser/site_list.hpp"

#include <algorithm>
#include <cctype>

namespace pellix::node::browser {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string url_host(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return {};
  const std::string low = lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  std::size_t skip;
  if (low.starts_with("https://")) skip = 8;
  else if (low.starts_with("http://")) skip = 7;
  else return {};
  std::string_view rest = url.substr(skip);
  const std::size_t end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return {};
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    authority = authority.substr(0, colon);
  }
  std::string host = lower(authority);
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) return {};
  if (host.front() == '.' || host.find("..") != std::string::npos) return {};
  // A name whose last label is all digits is an IPv4 address in some spelling.
  const std::size_t last_dot = host.rfind('.');
  std::string_view tld = std::string_view(host).substr(last_dot == std::string::npos ? 0 : last_dot + 1);
  if (std::all_of(tld.begin(), tld.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  return host;
}

bool url_on_sites(std::string_view url, const std::vector<std::string>& hosts) {
  const std::string host = url_host(url);
  if (host.empty()) return false;
  for (const auto& h : hosts) {
    const std::string allowed = lower(h);
    if (allowed.empty()) continue;
    if (host == allowed) return true;
    if (host.size() > allowed.size() && host.ends_with(allowed) && host[host.size() - allowed.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace pellix::node::browser
