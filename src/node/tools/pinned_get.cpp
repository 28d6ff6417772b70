#include "src/node/tools/pinned_get.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>

#include "src/base/text_template.hpp"
#include "src/net/texts.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

using End = PinnedGetReply::End;

struct Transfer {
  const PinnedGetRequest* req = nullptr;
  std::stop_token cancel;
  CURL* easy = nullptr;
  PinnedGetReply reply;
  bool head_done = false;
  bool head_only = false;  // not 2xx: the head is all we read
  bool too_large = false;
  std::optional<IpAddress> refused;
};

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const std::string_view line(data, len);
  if (t->head_done) return len;
  if (line.starts_with("HTTP/")) {
    t->reply.headers.clear();
    return len;
  }
  const std::string_view body = trim_ws(line);
  if (body.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return len;  // an interim answer
    t->reply.status = static_cast<int>(code);
    t->head_done = true;
    if (code > 299) {
      t->head_only = true;
      return 0;  // the body of a refusal is not needed
    }
    return len;
  }
  const auto colon = body.find(':');
  if (colon == std::string_view::npos) return len;
  t->reply.headers.emplace_back(std::string(trim_ws(body.substr(0, colon))), std::string(trim_ws(body.substr(colon + 1))));
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (len > t->req->max_body - t->reply.body.size()) {
    t->too_large = true;
    return 0;
  }
  t->reply.body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancel.stop_requested() ? 1 : 0;
}

// Every socket curl opens passes here: only the checked addresses get one.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  const std::optional<IpAddress> to = ip_of_sockaddr(&address->addr);
  bool checked = false;
  if (to) {
    for (const IpAddress& a : t->req->addresses) checked = checked || a == *to;
  }
  if (!checked) {
    if (!t->refused) t->refused = to.value_or(IpAddress());
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

std::string error_text(CURLcode code, const char* errbuf) {
  if (errbuf[0] != '\0') return std::string(trim_ws(errbuf));
  return curl_easy_strerror(code);
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct UrlParts {
  std::string host;
  std::string port;
};

std::optional<UrlParts> url_parts(const std::string& url, std::string& error) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    error = curl_url_strerror(rc);
    return std::nullopt;
  }
  UrlParts parts;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) parts.host = host;
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) parts.port = port;
  curl_free(host);
  curl_free(port);
  for (char& c : parts.host) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return parts;
}

std::string pin_entry(const UrlParts& parts, const std::vector<IpAddress>& addresses) {
  std::string entry = parts.host + ":" + parts.port + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) entry += ",";
    entry += addresses[i].is_v6() ? "[" + addresses[i].to_string() + "]" : addresses[i].to_string();
  }
  return entry;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

PinnedGetReply pinned_get(const PinnedGetRequest& req, std::stop_token cancel) {
  global_init();
  // A URL the client cannot send is a failure of the request, as a transport failure is.
  PinnedGetReply failed;
  failed.end = End::TransportFailed;
  std::string url_error;
  const std::optional<UrlParts> parts = url_parts(req.url, url_error);
  if (!parts) {
    failed.error = url_error.empty() ? std::string(texts::kAmbiguousHost) : url_error;
    return failed;
  }
  // Two readers of one URL must agree on its host, or the check proves nothing.
  if (parts->host != req.host) {
    failed.error = std::string(texts::kAmbiguousHost);
    return failed;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    failed.end = End::ClientFailed;
    failed.error = std::string(net::texts::kClientInit);
    return failed;
  }
  std::unique_ptr<curl_slist, SlistDeleter> pins(curl_slist_append(nullptr, pin_entry(*parts, req.addresses).c_str()));
  std::unique_ptr<curl_slist, SlistDeleter> no_expect(curl_slist_append(nullptr, "Expect:"));

  Transfer t;
  t.req = &req;
  t.cancel = cancel;
  t.easy = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // also against http(s)_proxy and ALL_PROXY
  curl_easy_setopt(e, CURLOPT_RESOLVE, pins.get());
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, no_expect.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.extra_ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, req.extra_ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));

  const CURLcode code = curl_easy_perform(e);
  // The cleanup may still write the error buffer and call back: end it while both live.
  easy.reset();
  PinnedGetReply& r = t.reply;
  if (t.refused) {
    r.end = req.non_public(*t.refused) ? End::RefusedPrivate : End::RefusedOther;
    r.error = fill("{} ({})", error_text(code, errbuf), t.refused->to_string());
  } else if (t.too_large) {
    r.end = End::TooLarge;
  } else if (code == CURLE_OK || t.head_only) {
    r.end = End::Complete;
  } else {
    r.end = t.head_done ? End::BodyFailed : End::TransportFailed;
    r.error = error_text(code, errbuf);
  }
  if (r.end != End::Complete) r.body.clear();
  return std::move(r);
}

}  // namespace pellix::tools
