#include "src/node/tools/douyin_video.hpp"

#include <optional>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/net/http_reason.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/tools/own_thread.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace asio = boost::asio;
using exec::ToolOutcome;

const net::HttpClient& douyin_http_client() {
  static const auto* client = new net::HttpClient();  // never freed: calls may end after main
  return *client;
}

namespace {

struct ResolverReply {
  bool sent = false;  // a head came back
  int status = 0;
  std::string body;   // empty when it could not be read whole
  std::string error;  // when not sent
};

ResolverReply post_share_text(const net::HttpClientRequest& req, std::stop_token stop) {
  ResolverReply r;
  bool too_long = false;
  net::HttpStreamHandlers handlers;
  handlers.on_head = [&](const net::HttpHead& head) {
    r.sent = true;
    r.status = head.status;
    return true;
  };
  handlers.on_chunk = [&](std::string_view piece) {
    if (piece.size() > kResolverReplyLimit - r.body.size()) {
      too_long = true;
      return false;
    }
    r.body.append(piece);
    return true;
  };
  const Status done = douyin_http_client().stream(req, handlers, stop);
  if (!done.ok()) {
    if (!r.sent) r.error = done.error();
    r.body.clear();  // a body that did not arrive whole reads as empty
  }
  if (too_long) r.body.clear();
  return r;
}

bool is_png(std::string_view bytes) {
  return bytes.size() >= 4 && bytes.size() <= kFramePictureLimit && bytes.substr(0, 4) == "\x89PNG";
}

// Saves the reply's frame picture when it is one and names it in `image`;
// drops frames_b64 from an object reply in every case. Failures are silent.
void take_frame_picture(Json& reply, const std::filesystem::path& node_dir, const std::string& session_id,
                        std::int64_t ns) {
  if (!reply.is_object()) return;
  const Json* b64 = json_member(reply, "frames_b64");
  if (b64 && b64->is_string()) {
    const std::string_view text = utf8::trim(b64->get_ref<const std::string&>());
    std::optional<std::string> bytes = text.empty() ? std::nullopt : base64_decode(text);
    std::optional<std::string> name = node::screen_file_name(texts::kDouyinFramePrefix, session_id, ns);
    if (bytes && is_png(*bytes) && name && node::write_screen_file(node_dir, *name, *bytes).ok()) {
      reply["image"] = *name;
    }
  }
  reply.erase("frames_b64");
}

ToolOutcome resolve_share_text(const net::HttpClientRequest& req, const std::filesystem::path& node_dir,
                               const std::string& session_id, std::stop_token stop) {
  ResolverReply r = post_share_text(req, stop);
  if (!r.sent) return ToolOutcome::failure(fill(texts::kResolverDown, r.error));
  Result<Json> parsed = parse_json(utf8::make_valid(r.body));
  if (!parsed) return ToolOutcome::failure(fill(texts::kResolverNotJson, fill("{} {}", r.status, net::http_reason(r.status))));
  Json reply = std::move(parsed).value();
  if (r.status < 200 || r.status > 299) {
    const Json* err = reply.is_object() ? json_member(reply, "error") : nullptr;
    return ToolOutcome::failure(fill(texts::kResolverFailed, err && err->is_string() ? err->get<std::string>()
                                                                                   : std::string(texts::kResolverNoContent)));
  }
  take_frame_picture(reply, node_dir, session_id, node::screen_clock_ns());
  return ToolOutcome::success(std::move(reply));
}

}  // namespace

asio::awaitable<ToolOutcome> douyin_video_with(Json args, std::shared_ptr<node::ConfigStore> config,
                                               std::filesystem::path node_dir, std::string session_id,
                                               DouyinVideoTimings timings) {
  if (!config || !node::full_control_on(*config)) co_return ToolOutcome::failure(std::string(texts::kToolNeedsFull));
  const Json* raw = json_member(args, "share_url");
  const std::string share(utf8::trim(raw && raw->is_string() ? raw->get_ref<const std::string&>() : std::string()));
  if (share.empty()) co_return ToolOutcome::failure(std::string(texts::kShareUrlMissing));
  const node::RawCfg cfg = node::cached_config(*config);
  std::string base = cfg.server.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) co_return ToolOutcome::failure(std::string(texts::kNoBaseUrl));

  auto req = std::make_shared<net::HttpClientRequest>();
  req->method = "POST";
  req->url = base + std::string(texts::kResolverPath);
  req->headers = {{std::string(texts::kNodeTokenHeader), cfg.server.token}, {"Content-Type", "application/json"}};
  req->body = dump_json(Json{{"share_url", share}});
  req->timeout = timings.request;
  req->follow_redirects = false;
  // Named, not a temporary of the co_await expression: GCC 12 frees those twice.
  std::function<ToolOutcome(std::stop_token)> work = [req, node_dir = std::move(node_dir),
                                                      session_id = std::move(session_id)](std::stop_token stop) {
    return resolve_share_text(*req, node_dir, session_id, stop);
  };
  std::optional<ToolOutcome> out = co_await run_on_own_thread<ToolOutcome>(std::move(work));
  if (!out) co_return ToolOutcome::failure(fill(texts::kResolverDown, texts::kFetchAbandoned));
  co_return std::move(*out);
}

asio::awaitable<ToolOutcome> douyin_video_tool(Json args, std::shared_ptr<node::ConfigStore> config,
                                               std::filesystem::path node_dir, std::string session_id) {
  const DouyinVideoTimings timings;
  co_return co_await douyin_video_with(std::move(args), std::move(config), std::move(node_dir), std::move(session_id),
                                       timings);
}

}  // namespace pellix::tools
