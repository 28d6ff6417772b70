// HttpClient: blocking HTTP(S) requests over libcurl, whole or streamed.
//
// Thread-safety: one client may be used from any number of threads at once;
// every request gets its own curl handle and connection, and the client's
// share handle (DNS cache, TLS sessions) is locked internally. Copies of a
// client share it. Callbacks run on the calling thread. (Pooled keep-alive
// connections: AsyncHttpClient.)
//
// TLS peers are always verified (system CA store, or only `ca_file` when set).
// Proxies come from http_proxy / https_proxy / no_proxy as curl reads them,
// unless a request names its own (or a direct connection).
// Bodies are passed on as received: no decompression.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/base/result.hpp"
#include "src/net/http_types.hpp"

namespace pellix::net {

struct HttpClientOptions {
  // PEM file of the CAs to trust instead of the system store (tests).
  std::string ca_file;
};

struct HttpClientRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent in order; Host and Content-Length come from url and body
  std::string body;     // sent only when not empty (POST always sends a length)
  std::chrono::milliseconds timeout{0};          // whole request; 0 = no limit
  std::chrono::milliseconds connect_timeout{0};  // 0 = curl's default
  bool follow_redirects = false;                 // at most 10 hops, http(s) only
  bool https_only = false;                       // the URL and every redirect hop must be https
  // Set: every hop goes through this proxy URL or, when empty, connects
  // directly; curl's proxy variables are then not read at all.
  std::optional<std::string> proxy;
  // Cap of the buffered body of perform(); streams are bounded by their chunk callback.
  std::size_t max_response_bytes = 64u << 20;
};

// Status line and headers of the final response (redirects followed are not shown).
struct HttpHead {
  int status = 0;
  HttpHeaders headers;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
};

struct HttpStreamHandlers {
  // Called once, when the final response head is complete; false aborts.
  std::function<bool(const HttpHead&)> on_head;
  // Called per piece of body as it arrives; false aborts.
  std::function<bool(std::string_view)> on_chunk;
};

// True when curl's URL parser takes `text` as an absolute URL (a proxy address, say).
bool parses_as_url(const std::string& text);

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});

  // The whole response, or one error text (transport failures; any HTTP status is a response).
  Result<HttpResponse> perform(const HttpClientRequest& req, std::stop_token cancel = {}) const;

  // Streams the response to the handlers; returns when the body has ended, the
  // request failed, a handler returned false or `cancel` was requested.
  Status stream(const HttpClientRequest& req, const HttpStreamHandlers& handlers,
                std::stop_token cancel = {}) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pellix::net
