#include "src/node/tools/web_fetch.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "exec-core/src/text_utils.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/net/http_reason.hpp"
#include "src/node/tools/outside_sites.hpp"
#include "src/node/tools/own_thread.hpp"
#include "src/node/tools/page_text.hpp"
#include "src/node/tools/pinned_get.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace asio = boost::asio;
using exec::ToolOutcome;

namespace {

struct AddrinfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

Result<std::vector<IpAddress>> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), "80", &hints, &found);
  if (rc != 0) return fail(gai_strerror(rc));
  std::unique_ptr<addrinfo, AddrinfoDeleter> list(found);
  std::vector<IpAddress> out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const std::optional<IpAddress> addr = ip_of_sockaddr(a->ai_addr);
    if (addr && std::find(out.begin(), out.end(), *addr) == out.end()) out.push_back(*addr);
  }
  return out;
}

ToolOutcome refuse(std::string text) { return ToolOutcome::failure(std::move(text)); }

std::string status_text(int status) { return fill("{} {}", status, net::http_reason(status)); }

// A header value that counts: non-empty visible ASCII and tabs.
const std::string* visible_header(const net::HttpHeaders& headers, std::string_view name) {
  const std::string* v = net::find_header(headers, name);
  if (!v || v->empty()) return nullptr;
  for (unsigned char c : *v) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return nullptr;
  }
  return v;
}

Result<std::vector<IpAddress>> resolve_now(const FetchNetwork& network, const std::string& host) {
  return network.resolve ? network.resolve(host) : fail(std::string());
}

// A named coroutine: GCC 12 mishandles lambda coroutines with captures.
// (Optional: co_spawn needs a value type that has a default.)
asio::awaitable<std::optional<Result<std::vector<IpAddress>>>> resolve_task(const FetchNetwork* network,
                                                                           std::string host) {
  co_return resolve_now(*network, host);
}

// Runs the lookup on the pool.
asio::awaitable<Result<std::vector<IpAddress>>> resolve_on(asio::any_io_executor blocking, const FetchNetwork& network,
                                                           const std::string& host) {
  if (!blocking) co_return resolve_now(network, host);
  asio::awaitable<std::optional<Result<std::vector<IpAddress>>>> task = resolve_task(&network, host);
  std::optional<Result<std::vector<IpAddress>>> found =
      co_await asio::co_spawn(blocking, std::move(task), asio::use_awaitable);
  co_return std::move(*found);
}

ToolOutcome page_outcome(const std::string& url, const std::string& host, PinnedGetReply reply) {
  using End = PinnedGetReply::End;
  switch (reply.end) {
    case End::ClientFailed: return refuse(fill(texts::kFetchClientFailed, reply.error));
    case End::RefusedPrivate: return refuse(fill(texts::kResolvedPrivate, host));
    case End::RefusedOther:
    case End::TransportFailed: return refuse(fill(texts::kFetchFailed, reply.error));
    case End::BodyFailed: return refuse(fill(texts::kBodyUnreadable, reply.error));
    case End::TooLarge: return refuse(std::string(texts::kPageTooLarge));
    case End::Complete: break;
  }
  const int status = reply.status;
  if (status >= 300 && status <= 399) {
    const std::string* location = visible_header(reply.headers, "location");
    if (!location) return refuse(fill(texts::kRedirectNoTarget, status_text(status)));
    if (location->starts_with("http://") || location->starts_with("https://")) {
      return refuse(fill(texts::kRedirectAbsolute, *location));
    }
    return refuse(fill(texts::kRedirectRelative, status_text(status)));
  }
  if (status < 200 || status > 299) return refuse(fill(texts::kPageStatus, status_text(status)));
  const std::string* type = visible_header(reply.headers, "content-type");
  const std::string page = utf8::make_valid(reply.body);
  std::string text;
  if (type && type->find("html") != std::string::npos) {
    text = host == sites::kWechatArticleHost ? wechat_article_to_text(page) : html_to_text(page);
  } else {
    text = page;
  }
  return ToolOutcome::success(Json{{"text", exec::truncate_chars(text, kFetchTextLimit)}, {"url", url}});
}

}  // namespace

FetchNetwork system_fetch_network() {
  FetchNetwork n;
  n.resolve = &system_resolve;
  n.non_public = &is_non_public_ip;
  return n;
}

asio::awaitable<ToolOutcome> web_fetch_with(Json args, FetchNetwork network, WebFetchTimings timings,
                                            asio::any_io_executor blocking) {
  const Json* raw = json_member(args, "url");
  const std::string url(utf8::trim(raw && raw->is_string() ? raw->get_ref<const std::string&>() : std::string()));
  if (!url.starts_with("http://") && !url.starts_with("https://")) co_return refuse(std::string(texts::kOnlyHttp));
  Result<std::string> host_or = fetch_url_host(url);
  if (!host_or) co_return refuse(host_or.error());
  const std::string host = std::move(host_or).value();
  if (is_non_public_host(host, network.non_public)) co_return refuse(fill(texts::kHostNotPublic, host));

  Result<std::vector<IpAddress>> addresses = co_await resolve_on(blocking, network, host);
  // An empty answer would leave nothing to pin: the client would look the name up itself.
  if (!addresses || addresses->empty()) co_return refuse(fill(texts::kHostUnresolved, host));
  for (const IpAddress& a : *addresses) {
    if (network.non_public(a)) co_return refuse(fill(texts::kResolvedPrivate, host));
  }

  auto req = std::make_shared<PinnedGetRequest>();
  req->url = url;
  req->host = host;
  req->addresses = std::move(addresses).value();
  req->non_public = network.non_public;
  req->extra_ca_file = network.extra_ca_file;
  req->user_agent = std::string(texts::kFetchUserAgent);
  req->connect_timeout = timings.connect;
  req->total_timeout = timings.total;
  req->max_body = kFetchBodyLimit;
  // Named, not a temporary of the co_await expression: GCC 12 frees those twice.
  std::function<PinnedGetReply(std::stop_token)> work = [req](std::stop_token stop) { return pinned_get(*req, stop); };
  std::optional<PinnedGetReply> reply = co_await run_on_own_thread<PinnedGetReply>(std::move(work));
  if (!reply) co_return refuse(fill(texts::kFetchFailed, texts::kFetchAbandoned));
  co_return page_outcome(url, host, std::move(*reply));
}

asio::awaitable<ToolOutcome> web_fetch_tool(Json args, asio::any_io_executor blocking) {
  FetchNetwork network = system_fetch_network();
  const WebFetchTimings timings;
  co_return co_await web_fetch_with(std::move(args), std::move(network), timings, std::move(blocking));
}

}  // namespace pellix::tools
