// Standard reason phrases of HTTP status numbers, as messages name a status.
#pragma once

#include <string_view>

namespace pellix::net {

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view http_reason(int status);

}  // namespace pellix::net
