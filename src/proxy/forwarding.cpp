#include "src/proxy/forwarding.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <mutex>
#include <thread>

#include "src/base/json.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/proxy/forward_texts.hpp"
#include "src/proxy/texts.hpp"

namespace pellix::proxy {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kRequestHop[] = {"host",    "connection",     "keep-alive", "transfer-encoding",
                                            "upgrade", "content-length"};
constexpr std::string_view kReplyHop[] = {"transfer-encoding", "connection", "keep-alive"};
constexpr std::string_view kLlmRequestDrop[] = {"host",       "origin",         "cookie",
                                                "referer",    "upgrade",        "connection",
                                                "keep-alive", "content-length", "transfer-encoding",
                                                "x-llm-upstream"};

template <std::size_t N>
net::HttpHeaders without(const net::HttpHeaders& headers, const std::string_view (&names)[N]) {
  net::HttpHeaders out;
  out.reserve(headers.size());
  for (const auto& h : headers) {
    bool drop = false;
    for (std::string_view n : names) drop = drop || net::iequals(h.first, n);
    if (!drop) out.push_back(h);
  }
  return out;
}

bool all_safe(const net::HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (!net::header_is_safe(name, value)) return false;
  }
  return true;
}

void write_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void emit(const ProxyLogFn& log, std::string_view line) {
  if (log) log(line);
  else write_stderr(line);
}

std::string target_of(const net::ServerRequest& req) { return req.target.empty() ? "/" : req.target; }

// One relay buffer per forwarded reply: read upstream, write downstream, read
// again, so a slow page slows the origin and memory stays flat.
constexpr std::size_t kRelayBufferSize = 64u << 10;
// The login capture reads its (small) reply whole; more than this counts as unreadable.
constexpr std::size_t kLoginReplyLimit = 16u << 20;

struct Relayed {
  bool head_seen = false;
  bool unusable_head = false;
  Status status;
};

bool head_is_usable(int status, const net::HttpHeaders& headers) {
  return status >= 100 && status <= 999 && all_safe(headers);
}

// A reply of announced length whose body fits the relay buffer may go to the
// page in one write once it is read: head and body in one packet. Streams
// (no length) get their head at once instead, before any event.
bool may_answer_whole(const net::HttpHead& head) {
  const bool bodiless = head.status < 200 || head.status == 204 || head.status == 304;
  const std::string* length = net::find_header(head.headers, "content-length");
  return !bodiless && length != nullptr && length->size() < 7 && std::strtoull(length->c_str(), nullptr, 10) <= kRelayBufferSize;
}

// Sends `out` and streams the reply to `res` with the reply-side filter.
asio::awaitable<Relayed> relay_streamed(const net::AsyncHttpClient& client, net::AsyncHttpRequest out,
                                        net::HttpResponder& res) {
  Relayed r;
  auto opened = co_await client.send(std::move(out));
  if (!opened) {
    r.status = std::move(opened).take_error();
    co_return r;
  }
  net::AsyncHttpReply& reply = *opened;
  r.head_seen = true;
  const int status = reply.head().status;
  net::HttpHeaders headers = strip_hop_headers(reply.head().headers, HopSide::Reply);
  if (!head_is_usable(status, headers)) {
    r.unusable_head = true;
    co_return r;
  }
  std::unique_ptr<char[]> buffer(new char[kRelayBufferSize]);
  const std::span<char> room(buffer.get(), kRelayBufferSize);
  Result<std::size_t> piece = std::size_t{0};
  if (may_answer_whole(reply.head())) {
    piece = co_await reply.read(room);
    if (piece && reply.complete()) {
      (void)co_await res.send(status, std::move(headers), std::string(buffer.get(), *piece));
      co_return r;
    }
  }
  if (!(co_await res.start(status, std::move(headers))).ok()) co_return r;
  for (;;) {
    if (!piece) {
      // An origin failing mid-reply must not look like a complete reply to the page.
      r.status = std::move(piece).take_error();
      res.abort();
      break;
    }
    if (*piece > 0 && !(co_await res.write(std::string_view(buffer.get(), *piece))).ok()) break;
    if (reply.complete()) break;
    piece = co_await reply.read(room);
    if (piece && *piece == 0) break;
  }
  co_return r;
}

net::AsyncHttpRequest cloud_request(const ProxyState& state, std::string_view base_url,
                                    const net::ServerRequest& req) {
  net::AsyncHttpRequest out;
  out.method = req.method;
  out.url = std::string(base_url) + target_of(req);
  out.headers = strip_hop_headers(req.headers, HopSide::Request);
  // Added after the page's own headers; one the page sent stays as well.
  out.headers.emplace_back(state.client_header_name, state.client_header_value);
  out.body = req.body;
  out.connect_timeout = state.connect_timeout;
  out.follow_redirects = true;
  return out;
}

asio::awaitable<void> send_static(net::HttpResponder& res, int status, std::string_view body) {
  (void)co_await res.send(status, {}, std::string(body));
}

// Login and refresh: the reply is read whole so that its token can start the pairing.
asio::awaitable<void> forward_login(const ProxyState& state, const net::ServerRequest& req, net::HttpResponder& res,
                                    const ForwardingOptions& options) {
  auto opened = co_await state.http.send(cloud_request(state, state.kivra_url, req));
  if (!opened) {
    emit(options.log, fill(texts::kUpstreamFailedLine, target_of(req), opened.error()));
    co_await send_static(res, 502, texts::kNetworkUnavailable);
    co_return;
  }
  const net::HttpHead head = opened->head();
  auto read = co_await opened->read_all(kLoginReplyLimit);
  std::string body = read ? std::move(*read) : std::string();  // an unreadable body counts as empty

  if (auto token = captured_login_token(head.status, body); token && state.join && options.node_join) {
    std::thread(auto_join_after_login, options.node_join, options.log, std::move(*token), state.join->moxdal_url,
                state.join->local_data_dir)
        .detach();
  }

  net::HttpHeaders headers = strip_hop_headers(head.headers, HopSide::Reply);
  if (!head_is_usable(head.status, headers)) {
    co_await send_static(res, 502, texts::kReplyAssemblyFailed);
    co_return;
  }
  (void)co_await res.send(head.status, std::move(headers), std::move(body));
}

asio::awaitable<void> refuse_foreign_origin(net::HttpResponder& res) { (void)co_await res.send(403, {}, {}); }

}  // namespace

net::HttpHeaders strip_hop_headers(const net::HttpHeaders& headers, HopSide side) {
  return side == HopSide::Request ? without(headers, kRequestHop) : without(headers, kReplyHop);
}

net::HttpHeaders strip_llm_request_headers(const net::HttpHeaders& headers) {
  return without(headers, kLlmRequestDrop);
}

bool is_login_path(std::string_view path) { return path == "/api/v1/auth/login" || path == "/api/v1/auth/refresh"; }

std::optional<std::string> captured_login_token(int status, std::string_view body) {
  if (status < 200 || status > 299) return std::nullopt;
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json* data = json_member(*parsed, "data");
  if (data == nullptr || !data->is_object()) return std::nullopt;
  auto token = json_string(*data, "access_token");
  if (!token || utf8::trim(*token).empty()) return std::nullopt;
  return token;
}

bool origin_is_own(const net::HttpHeaders& headers) {
  const std::string* origin = net::find_header(headers, "origin");
  if (origin == nullptr) return true;
  const std::string* host = net::find_header(headers, "host");
  if (host == nullptr) return false;
  const auto colon = host->rfind(':');
  if (colon == std::string::npos) return false;
  const std::string port = host->substr(colon + 1);
  if (port.empty()) return false;
  return *origin == "http://127.0.0.1:" + port || *origin == "http://localhost:" + port;
}

asio::awaitable<void> text_error_response(net::HttpResponder& res, int status, std::string message) {
  net::HttpHeaders headers;
  headers.emplace_back(std::string("content-type"), std::string(texts::kPlainTextUtf8));
  (void)co_await res.send(status, std::move(headers), std::move(message));
}

asio::awaitable<void> forward_upstream(const ProxyState& state, std::string_view base_url,
                                       const net::ServerRequest& req, net::HttpResponder& res, const ProxyLogFn& log) {
  Relayed r = co_await relay_streamed(state.http, cloud_request(state, base_url, req), res);
  if (r.unusable_head) {
    co_await send_static(res, 502, texts::kReplyAssemblyFailed);
  } else if (!r.head_seen && !r.status.ok()) {
    emit(log, fill(texts::kUpstreamFailedLine, target_of(req), r.status.error()));
    co_await send_static(res, 502, texts::kNetworkUnavailable);
  }
}

asio::awaitable<void> forward_api(const ProxyState& state, const net::ServerRequest& req, net::HttpResponder& res,
                                  const ForwardingOptions& options) {
  if (!is_login_path(req.path)) {
    co_await forward_upstream(state, state.kivra_url, req, res, options.log);
    co_return;
  }
  if (!origin_is_own(req.headers)) {
    co_await refuse_foreign_origin(res);
    co_return;
  }
  co_await forward_login(state, req, res, options);
}

asio::awaitable<void> forward_llm(const net::AsyncHttpClient& model_client, const net::ServerRequest& req,
                                  net::HttpResponder& res, const ProxyLogFn& log) {
  if (!origin_is_own(req.headers)) {
    co_await refuse_foreign_origin(res);
    co_return;
  }
  std::string endpoint;
  if (const std::string* v = net::find_header(req.headers, texts::kLlmUpstreamHeader)) {
    bool printable = true;
    for (unsigned char c : *v) printable = printable && ((c >= 0x20 && c <= 0x7e) || c == '\t');
    if (printable) endpoint = *v;
  }
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  if (endpoint.empty()) {
    co_await text_error_response(res, 400, std::string(texts::kLlmMissingUpstream));
    co_return;
  }
  if (!endpoint.starts_with("https://") && !endpoint.starts_with("http://")) {
    co_await text_error_response(res, 400, std::string(texts::kLlmBadScheme));
    co_return;
  }
  std::string rest = target_of(req);
  if (rest.starts_with("/llm")) rest.erase(0, 4);

  net::AsyncHttpRequest out;
  out.method = req.method;
  out.url = endpoint + rest;
  out.headers = strip_llm_request_headers(req.headers);
  out.body = req.body;
  // Redirects go back to the page as sent: following them would carry the
  // page's API key and prompt to whatever host the endpoint names.
  out.follow_redirects = false;
  const std::string url = out.url;

  Relayed r = co_await relay_streamed(model_client, std::move(out), res);
  if (r.unusable_head) {
    co_await text_error_response(res, 502, std::string(texts::kReplyAssemblyFailed));
  } else if (!r.head_seen && !r.status.ok()) {
    emit(log, fill(texts::kLlmFailedLine, url, r.status.error()));
    co_await text_error_response(res, 502, fill(texts::kLlmUnreachable, r.status.error()));
  }
}

void auto_join_after_login(const NodeJoinFn& node_join, const ProxyLogFn& log, std::string token,
                           std::string moxdal_url, std::filesystem::path data_dir) {
  Result<bool> joined = node_join(moxdal_url, data_dir, token);
  if (!joined) emit(log, fill(texts::kAutoJoinSkippedLine, joined.error()));
  else if (*joined) emit(log, texts::kAutoJoinDoneLine);
}

ProxyForwarders make_proxy_forwarders(ForwardingOptions options) {
  auto opts = std::make_shared<const ForwardingOptions>(std::move(options));
  // The model route's own client, made on its first use and shared from then on.
  struct LazyClient {
    std::once_flag once;
    std::optional<net::AsyncHttpClient> client;
    const net::AsyncHttpClient& get() {
      std::call_once(once, [this] { client.emplace(); });
      return *client;
    }
  };
  auto model = std::make_shared<LazyClient>();

  ProxyForwarders fw;
  fw.forward_api = [opts](const ProxyState& state, const net::ServerRequest& req, net::HttpResponder& res) {
    return forward_api(state, req, res, *opts);
  };
  fw.forward_llm = [opts, model](const ProxyState&, const net::ServerRequest& req, net::HttpResponder& res) {
    return forward_llm(model->get(), req, res, opts->log);
  };
  fw.forward_upstream = [opts](const ProxyState& state, std::string_view base_url, const net::ServerRequest& req,
                               net::HttpResponder& res) {
    return forward_upstream(state, base_url, req, res, opts->log);
  };
  return fw;
}

}  // namespace pellix::proxy
