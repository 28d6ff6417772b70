#include "src/node/browser/devtools_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <optional>
#include <vector>

#include "src/base/text_template.hpp"
#include "src/node/browser/texts.hpp"

namespace pellix::node::browser {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

struct DevToolsClient::Pending {
  explicit Pending(const asio::any_io_executor& ex) : ready(ex, 1) {}
  std::optional<Result<Json>> reply;  // set under the client's lock before `ready` fires
  asio::experimental::concurrent_channel<void(boost::system::error_code)> ready;
};

std::shared_ptr<DevToolsClient> DevToolsClient::start(asio::any_io_executor ex, int read_fd, int write_fd,
                                                      DevToolsLimits limits) {
  // One strand owns both descriptors: reads, writes and their close never overlap.
  auto client = std::make_shared<DevToolsClient>(asio::make_strand(ex), read_fd, write_fd, limits);
  asio::co_spawn(client->ex_, client->read_loop(), [client](std::exception_ptr) { client->end(texts::kConnectionClosed); });
  return client;
}

DevToolsClient::DevToolsClient(asio::any_io_executor ex, int read_fd, int write_fd, DevToolsLimits limits)
    : ex_(ex), limits_(limits), in_(ex, read_fd), out_(ex, write_fd) {}

DevToolsClient::~DevToolsClient() = default;

awaitable<void> DevToolsClient::read_loop() {
  std::string buf;
  std::size_t scanned = 0;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    auto [ec, n] = co_await in_.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable));
    if (ec) break;
    buf.append(chunk.data(), n);
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = buf.find('\0', scanned);
      if (nul == std::string::npos) break;
      if (nul - start > limits_.max_message_bytes) {
        end(texts::kMessageRefused);
        co_return;
      }
      dispatch(std::string_view(buf).substr(start, nul - start));
      if (closed()) co_return;
      start = nul + 1;
      scanned = start;
    }
    buf.erase(0, start);
    scanned = buf.size();
    if (buf.size() > limits_.max_message_bytes) {
      end(texts::kMessageRefused);
      co_return;
    }
  }
  end(texts::kConnectionClosed);
}

void DevToolsClient::dispatch(std::string_view text) {
  auto msg = parse_json(text, limits_.max_depth);
  if (!msg.ok() || !msg->is_object()) {
    end(texts::kMessageRefused);
    return;
  }
  if (auto id = json_u64(*msg, "id")) {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard lk(mu_);
      auto it = pending_.find(*id);
      if (it == pending_.end()) return;  // a fire-and-forget command, or one that timed out
      p = it->second;
      pending_.erase(it);
      if (const Json* err = json_object(*msg, "error")) {
        p->reply.emplace(fail(pellix::fill(texts::kCommandError, json_i64(*err, "code").value_or(0),
                                           json_string_or(*err, "message"))));
      } else if (const Json* result = json_object(*msg, "result")) {
        p->reply.emplace(*result);
      } else {
        p->reply.emplace(Json::object());
      }
    }
    p->ready.try_send(boost::system::error_code{});
    return;
  }
  auto method = json_string(*msg, "method");
  if (!method) return;
  DevToolsEvent ev{std::move(*method), json_string_or(*msg, "sessionId"), Json::object()};
  if (const Json* params = json_object(*msg, "params")) ev.params = *params;
  std::vector<std::shared_ptr<const Subscriber>> subs;
  {
    std::lock_guard lk(mu_);
    for (auto& [_, fn] : subs_) subs.push_back(fn);
  }
  for (auto& fn : subs) (*fn)(ev);
}

void DevToolsClient::end(std::string_view reason) {
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    close_reason_ = std::string(reason);
    pending.swap(pending_);
    for (auto& [_, p] : pending) p->reply.emplace(fail(close_reason_));
  }
  for (auto& [_, p] : pending) p->ready.try_send(boost::system::error_code{});
  asio::dispatch(ex_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->in_.close(ignored);
    self->out_.close(ignored);
  });
  // Subscribers learn of the end as an event of its own.
  DevToolsEvent ev{"", "", Json::object()};
  std::vector<std::shared_ptr<const Subscriber>> subs;
  {
    std::lock_guard lk(mu_);
    for (auto& [_, fn] : subs_) subs.push_back(fn);
  }
  for (auto& fn : subs) (*fn)(ev);
}

void DevToolsClient::close() { end(texts::kConnectionClosed); }

bool DevToolsClient::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

std::string DevToolsClient::close_reason() const {
  std::lock_guard lk(mu_);
  return close_reason_;
}

std::uint64_t DevToolsClient::subscribe(Subscriber fn) {
  std::lock_guard lk(mu_);
  const std::uint64_t token = next_sub_++;
  subs_.emplace(token, std::make_shared<const Subscriber>(std::move(fn)));
  return token;
}

void DevToolsClient::unsubscribe(std::uint64_t token) {
  std::lock_guard lk(mu_);
  subs_.erase(token);
}

static std::string command_text(std::uint64_t id, std::string method, Json params, const std::string& session) {
  Json msg{{"id", id}, {"method", std::move(method)}, {"params", params.is_object() ? std::move(params) : Json::object()}};
  if (!session.empty()) msg["sessionId"] = session;
  return dump_json(msg);
}

void DevToolsClient::send(std::string method, Json params, std::string session) {
  std::uint64_t id;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    id = next_id_++;
  }
  enqueue(command_text(id, std::move(method), std::move(params), session));
}

awaitable<Result<Json>> DevToolsClient::call(std::string method, Json params, std::string session,
                                             std::chrono::milliseconds limit) {
  auto p = std::make_shared<Pending>(ex_);
  std::uint64_t id;
  {
    std::lock_guard lk(mu_);
    if (closed_) co_return fail(close_reason_);
    id = next_id_++;
    pending_.emplace(id, p);
  }
  enqueue(command_text(id, method, std::move(params), session));
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto done = co_await (p->ready.async_receive(asio::as_tuple(use_awaitable)) ||
                        timer.async_wait(asio::as_tuple(use_awaitable)));
  std::lock_guard lk(mu_);
  // Also a caller's cancellation (a limit around a whole step) lands here without a reply.
  if (!p->reply) {
    pending_.erase(id);
    co_return fail(pellix::fill(texts::kCommandTimeout, method));
  }
  co_return std::move(*p->reply);
}

void DevToolsClient::enqueue(std::string text) {
  text.push_back('\0');
  asio::dispatch(ex_, [self = shared_from_this(), text = std::move(text)]() mutable {
    std::lock_guard lk(self->mu_);
    if (self->closed_) return;
    self->outbox_.push_back(std::move(text));
    if (!self->writing_) {
      self->writing_ = true;
      self->write_next();
    }
  });
}

// On the strand, with the lock held and writing_ set.
void DevToolsClient::write_next() {
  if (outbox_.empty() || closed_) {
    writing_ = false;
    return;
  }
  auto self = shared_from_this();
  asio::async_write(out_, asio::buffer(outbox_.front()), [self](boost::system::error_code ec, std::size_t) {
    if (ec) {
      self->end(texts::kConnectionClosed);
      return;
    }
    std::lock_guard lk(self->mu_);
    self->outbox_.pop_front();
    self->write_next();
  });
}

}  // namespace pellix::node::browser
