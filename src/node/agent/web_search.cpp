#include "src/node/agent/web_search.hpp"

#include <boost/asio/this_coro.hpp>

#include "src/base/utf8.hpp"
#include "src/node/agent/llm_mailbox.hpp"
#include "src/node/agent/llm_texts.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;
using exec::ToolOutcome;

std::string web_search_req_frame(std::string_view id, std::string_view query) {
  return dump_json(Json{{"web_search_req", Json{{"id", std::string(id)}, {"query", std::string(query)}}}});
}

asio::awaitable<ToolOutcome> web_search(Json args, FrameSender uplink,
                                        std::chrono::milliseconds wait_limit) {
  const std::string raw = json_string_or(args, "query");
  const std::string query(utf8::trim(raw));
  if (query.empty()) co_return ToolOutcome::failure(std::string(texts::kSearchEmpty));
  const std::string id = make_unique_id(texts::kSearchPrefix);
  auto ex = co_await asio::this_coro::executor;
  std::unique_ptr<MailboxReceiver> inbox = register_mailbox(id, ex);
  if (!uplink.send(web_search_req_frame(id, query))) {
    remove_mailbox(id);
    co_return ToolOutcome::failure(std::string(texts::kLinkGone));
  }
  MailboxReceiver::Next got = co_await inbox->next(std::chrono::steady_clock::now() + wait_limit);
  switch (got.how) {
    case MailboxReceiver::Wait::TimedOut:
    case MailboxReceiver::Wait::Cancelled:
      remove_mailbox(id);
      co_return ToolOutcome::failure(std::string(texts::kSearchTimeout));
    case MailboxReceiver::Wait::Ended:
      co_return ToolOutcome::failure(std::string(texts::kLinkGone));
    case MailboxReceiver::Wait::Frame:
      break;
  }
  const Json* body = json_member(got.frame, "web_search_res");
  if (!body) co_return ToolOutcome::failure(std::string(texts::kSearchBadReply));
  if (auto err = json_string(*body, "error")) co_return ToolOutcome::failure(std::move(*err));
  co_return ToolOutcome::success(*body);
}

std::function<asio::awaitable<ToolOutcome>(const Json& args, const FrameSender& uplink)> make_web_search(
    std::chrono::milliseconds wait_limit) {
  return [wait_limit](const Json& args, const FrameSender& uplink) { return web_search(args, uplink, wait_limit); };
}

}  // namespace pellix::node::agent
