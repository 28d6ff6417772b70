// One HTTP exchange with bytes sent exactly as written, so odd targets and
// missing headers reach the server unchanged.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <cstdint>
#include <string>

namespace pellix::testing {

struct RawReply {
  int status = 0;  // 0: no parsable reply
  boost::beast::http::fields headers;
  std::string body;
};

// To 127.0.0.1:port; `head`: the reply is one to HEAD (no body).
RawReply raw_request(std::uint16_t port, const std::string& bytes, bool head = false);

}  // namespace pellix::testing
