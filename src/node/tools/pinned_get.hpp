// One GET of the web fetch on a curl easy handle of its own: no proxy, no
// redirects, http and https only, TLS verified, and connections only to the
// addresses the guard checked (pinned for the host; any other is refused).
// The body is counted as it arrives and the transfer stops past the limit.
//
// Thread-safety: blocking; each call owns everything it uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "src/net/http_types.hpp"
#include "src/node/tools/public_address.hpp"

namespace pellix::tools {

struct PinnedGetRequest {
  std::string url;
  std::string host;                  // the checked host; the URL must name the same
  std::vector<IpAddress> addresses;  // the checked addresses of the host
  AddressPolicy non_public = &is_non_public_ip;
  std::string extra_ca_file;         // PEM trusted besides the system's CAs; empty: none
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{20'000};
  std::size_t max_body = 8u << 20;
};

struct PinnedGetReply {
  enum class End {
    Complete,         // status and headers; the body too when the status is 2xx
    ClientFailed,     // the handle could not be set up (error)
    TransportFailed,  // the URL could not be sent, or failed before the head was complete (error)
    BodyFailed,       // while reading a 2xx body (error)
    TooLarge,         // the body passed max_body
    RefusedPrivate,   // a connection to a non-public address was asked for
    RefusedOther,     // a connection to a public address that was not checked (error)
  };
  End end = End::ClientFailed;
  int status = 0;
  net::HttpHeaders headers;
  std::string body;
  std::string error;
};

PinnedGetReply pinned_get(const PinnedGetRequest& req, std::stop_token cancel = {});

}  // namespace pellix::tools
