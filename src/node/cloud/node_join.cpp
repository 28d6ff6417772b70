#include "src/node/cloud/node_join.hpp"

#include <mutex>

#include "src/base/json.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/net/http_client.hpp"
#include "src/node/cloud/daemon.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/config.hpp"
#include "src/node/config_toml.hpp"
#include "src/node/node_ctx.hpp"
#include "src/node/node_log.hpp"
#include "src/node/node_name.hpp"

namespace pellix::node {

namespace {

constexpr std::size_t kMaxReplyBytes = 1u << 20;

std::mutex g_join_mu;  // one pairing at a time

struct JoinPost {
  bool head_seen = false;
  std::string body;
};

// The reply body, or the failure before the reply's head arrived.
Result<JoinPost> post_join(const std::string& url, std::string_view login_token, const std::string& name,
                           const JoinOptions& options) {
  net::HttpClientRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Authorization", pellix::fill("Bearer {}", login_token)}, {"Content-Type", "application/json"}};
  req.body = dump_json(Json{{"name", name}});
  req.timeout = options.timings.join_timeout;
  JoinPost post;
  bool too_big = false;
  const net::HttpClient client(net::HttpClientOptions{options.ca_file});
  Status s = client.stream(req, {.on_head = [&](const net::HttpHead&) { return post.head_seen = true; },
                                 .on_chunk = [&](std::string_view piece) {
                                   if (post.body.size() + piece.size() > kMaxReplyBytes) return !(too_big = true);
                                   post.body.append(piece);
                                   return true;
                                 }});
  if (!s.ok() && !post.head_seen) return fail(pellix::fill(texts::kJoinSendFailed, s.error()));
  if (!s.ok() || too_big) post.body.clear();  // a cut body does not parse
  return post;
}

}  // namespace

Result<bool> node_join(std::string_view origin, const std::filesystem::path& data_dir, std::string_view login_token,
                       const JoinOptions& options) {
  std::lock_guard lk(g_join_mu);
  const std::filesystem::path path = node_config_path(data_dir);
  const std::string name = detect_node_name();

  if (auto existing = read_config_file(path); existing.ok()) {
    const std::string_view stored_name = utf8::trim(existing->server.name);
    if (!utf8::trim(existing->server.token).empty()) {
      if (stored_name == name) return false;
      node_log(pellix::fill(texts::kNodeNameChanged, stored_name, name));
    }
  }

  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin.empty()) return fail(std::string(texts::kJoinNoOrigin));
  const std::string base(origin);

  PELLIX_TRY(JoinPost post, post_join(pellix::fill("{}/homenode/join", base), login_token, name, options));
  auto reply = parse_json(post.body);
  if (!reply.ok() || !reply->is_object()) return fail(std::string(texts::kJoinBadReply));

  if (json_bool(*reply, "ok").value_or(false)) {
    const std::optional<std::string> token = json_string(*reply, "token");
    // An empty token would leave the node unpaired while reporting success.
    if (!token || utf8::trim(*token).empty()) return fail(std::string(texts::kJoinNoToken));
    PELLIX_TRY_VOID(save_pairing(path, ServerCfg{base, *token, name}));
    node_log(std::string(texts::kJoinDone));
    stop_node_daemon();
    if (NodeCtxPtr ctx = load_node(path)) start_node_daemon(std::move(ctx), options.link);
    return true;
  }
  const std::string error = json_string_or(*reply, "error");
  return fail(error.empty() ? std::string(texts::kJoinFailed) : error);
}

}  // namespace pellix::node
