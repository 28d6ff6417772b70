// Which addresses a cloud browser task may open: http(s) whose host is one of
// the listed hosts or a subdomain of one. The check is strict where browsers
// are lenient (user info, backslashes, percent signs, blanks and controls,
// IP literals are refused) so that the host read here is the host the browser
// will connect to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellix::node::browser {

// The host (lower case) of an acceptable http(s) URL; empty when refused.
std::string url_host(std::string_view url);

bool url_on_sites(std::string_view url, const std::vector<std::string>& hosts);

}  // namespace pellix::node::browser
