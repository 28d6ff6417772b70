#include "src/net/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "src/base/text_template.hpp"
#include "src/net/texts.hpp"

namespace pellix::net {

namespace {

constexpr long kMaxRedirects = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Per-transfer state seen by the curl callbacks.
struct Transfer {
  CURL* easy = nullptr;
  const HttpClientRequest* req = nullptr;
  const HttpStreamHandlers* handlers = nullptr;
  HttpHead head;
  bool head_done = false;
  bool aborted = false;  // a handler said stop
};

size_t on_header_line(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (t->head_done) return len;  // trailers
  if (line.starts_with("HTTP/")) {
    t->head.headers.clear();
    return len;
  }
  std::string_view body = trim(line);
  if (body.empty()) {  // end of one header block
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    const int status = static_cast<int>(code);
    if (status < 200) return len;  // 100 Continue and friends
    if (t->req->follow_redirects && is_followed_redirect(status) && find_header(t->head.headers, "location")) {
      return len;  // curl goes on to the next hop
    }
    t->head.status = status;
    t->head_done = true;
    if (t->handlers->on_head && !t->handlers->on_head(t->head)) {
      t->aborted = true;
      return 0;
    }
    return len;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // obsolete folding
    if (!t->head.headers.empty()) {
      t->head.headers.back().second.append(" ").append(body);
    }
    return len;
  }
  const auto colon = body.find(':');
  if (colon == std::string_view::npos) return len;
  t->head.headers.emplace_back(std::string(trim(body.substr(0, colon))), std::string(trim(body.substr(colon + 1))));
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->handlers->on_chunk && !t->handlers->on_chunk(std::string_view(data, len))) {
    t->aborted = true;
    return 0;
  }
  return len;
}

}  // namespace

struct HttpClient::Shared {
  HttpClientOptions options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  explicit Shared(HttpClientOptions o) : options(std::move(o)) {
    global_init();
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Not CURL_LOCK_DATA_CONNECT: libcurl does not support a connection cache
    // shared by concurrent threads, and sharing one crashed under load.
  }
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  }
};

bool parses_as_url(const std::string& text) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  const bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  return ok;
}

HttpClient::HttpClient(HttpClientOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}

namespace {

Result<std::unique_ptr<curl_slist, SlistDeleter>> build_headers(const HttpHeaders& headers) {
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  bool has_expect = false;
  for (const auto& [name, value] : headers) {
    if (!header_is_safe(name, value)) {
      curl_slist_free_all(list);
      return fail(fill(texts::kBadHeader, name));
    }
    has_expect = has_expect || iequals(name, "expect");
    // "Name;" is curl's way of sending a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!has_expect) add("Expect:");  // no 100-continue round trip
  return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

void set_method(CURL* e, const HttpClientRequest& req) {
  const bool has_body = !req.body.empty();
  if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.method == "POST" || has_body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
}

std::string error_text(CURLcode code, const char* errbuf) {
  if (errbuf[0] != '\0') return std::string(trim(errbuf));
  return curl_easy_strerror(code);
}

}  // namespace

Status HttpClient::stream(const HttpClientRequest& req, const HttpStreamHandlers& handlers,
                          std::stop_token cancel) const {
  if (!header_is_safe(req.method, "")) {  // a method is a token, like a header name
    return fail(fill(texts::kBadHeader, req.method));
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(std::string(texts::kClientInit));
  PELLIX_TRY(auto header_list, build_headers(req.headers));

  CURL* e = easy.get();
  Transfer t;
  t.easy = e;
  t.req = &req;
  t.handlers = &handlers;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  const char* protocols = req.https_only ? "https" : "http,https";
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
  if (!shared_->options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, shared_->options.ca_file.c_str());
  if (shared_->share) curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
  if (req.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.connect_timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  }
  if (req.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  }
  if (req.proxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, req.proxy->c_str());  // "" = no proxy
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");                // and no no_proxy exceptions
  }
  set_method(e, req);

  curl_multi_add_handle(multi.get(), e);
  bool cancelled = false;
  {
    // Wakes the poll below so that a cancel takes effect at once.
    std::stop_callback wake(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
    int running = 1;
    while (true) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) break;
      if (cancel.stop_requested()) {
        cancelled = true;
        break;
      }
      if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }
  }
  CURLcode code = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
  }
  curl_multi_remove_handle(multi.get(), e);

  if (cancelled) return fail(std::string(texts::kCancelled));
  if (t.aborted) return fail(std::string(texts::kAbortedByReceiver));
  if (code != CURLE_OK) return fail(error_text(code, errbuf));
  if (!t.head_done) {  // e.g. a HEAD reply or a body-less response ended the block early
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    t.head.status = static_cast<int>(status);
    if (handlers.on_head) handlers.on_head(t.head);
  }
  return {};
}

Result<HttpResponse> HttpClient::perform(const HttpClientRequest& req, std::stop_token cancel) const {
  HttpResponse out;
  bool too_large = false;
  HttpStreamHandlers handlers;
  handlers.on_head = [&](const HttpHead& head) {
    out.status = head.status;
    out.headers = head.headers;
    return true;
  };
  handlers.on_chunk = [&](std::string_view piece) {
    if (req.max_response_bytes != 0 && out.body.size() + piece.size() > req.max_response_bytes) {
      too_large = true;
      return false;
    }
    out.body.append(piece);
    return true;
  };
  Status st = stream(req, handlers, std::move(cancel));
  if (too_large) return fail(fill(texts::kBodyTooLarge, req.max_response_bytes));
  if (!st.ok()) return std::move(st).take_error();
  return out;
}

}  // namespace pellix::net
