#include "src/node/agent/llm_mailbox.hpp"

#include <atomic>
#include <map>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "src/base/clock.hpp"
#include "src/base/text_template.hpp"
#include "src/node/agent/llm_texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string make_unique_id(std::string_view prefix) {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t ms = std::max<std::int64_t>(unix_millis(), 0);
  return pellix::fill("{}-{}-{}", prefix, ms, n);
}

asio::awaitable<bool> wait_bell_until(std::shared_ptr<Doorbell> bell, Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  timer.async_wait([bell](boost::system::error_code ec) {
    if (!ec) bell->ring();
  });
  const bool rung = co_await bell->wait();
  timer.cancel();
  co_return rung;
}

// The bell is dropped by the receiver on its way out, under the lock, so a
// sender on another thread never rings into an executor that may be gone.
struct MailboxReceiver::Core {
  std::mutex mu;
  std::deque<Json> frames;
  int senders = 0;
  std::shared_ptr<Doorbell> bell;  // null once the waiter has gone
};

MailboxReceiver::~MailboxReceiver() {
  std::lock_guard lk(core_->mu);
  core_->bell.reset();
  core_->frames.clear();
}

asio::awaitable<MailboxReceiver::Next> MailboxReceiver::next(Clock::time_point deadline) {
  std::shared_ptr<Doorbell> bell;
  for (;;) {
    {
      std::lock_guard lk(core_->mu);
      if (!core_->frames.empty()) {
        Next n{Wait::Frame, std::move(core_->frames.front())};
        core_->frames.pop_front();
        co_return n;
      }
      if (core_->senders == 0) co_return Next{Wait::Ended, {}};
      bell = core_->bell;
    }
    if (Clock::now() >= deadline) co_return Next{Wait::TimedOut, {}};
    if (!co_await wait_bell_until(bell, deadline)) co_return Next{Wait::Cancelled, {}};
  }
}

LlmMailbox::~LlmMailbox() {
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard lk(core_->mu);
    --core_->senders;
    bell = core_->bell;
    if (bell) bell->ring();
  }
}

bool LlmMailbox::put(Json frame) const {
  std::lock_guard lk(core_->mu);
  if (!core_->bell) return false;
  core_->frames.push_back(std::move(frame));
  core_->bell->ring();
  return true;
}

namespace {

struct Table {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<LlmMailbox>> entries;
};

Table& table() {
  static auto* t = new Table;
  return *t;
}

struct Watch {
  std::mutex mu;
  bool up = false;
  std::uint64_t version = 0;
  std::vector<std::shared_ptr<Doorbell>> waiters;
};

Watch& watch() {
  static auto* w = new Watch;
  return *w;
}

constexpr std::string_view kKindsInOrder[] = {"llm_delta", "llm_accepted", "llm_keepalive",
                                              "llm_done",  "llm_err",      "web_search_res"};

bool is_final(std::string_view kind) { return kind == "llm_done" || kind == "llm_err" || kind == "web_search_res"; }

}  // namespace

std::unique_ptr<MailboxReceiver> register_mailbox(const std::string& id, asio::any_io_executor ex) {
  auto core = std::make_shared<MailboxReceiver::Core>();
  core->bell = std::make_shared<Doorbell>(std::move(ex));
  core->senders = 1;
  auto sender = std::make_shared<LlmMailbox>(core);
  std::shared_ptr<LlmMailbox> replaced;
  {
    std::lock_guard lk(table().mu);
    auto& slot = table().entries[id];
    replaced = std::move(slot);
    slot = std::move(sender);
  }
  return std::make_unique<MailboxReceiver>(std::move(core));
}

void remove_mailbox(const std::string& id) {
  std::shared_ptr<LlmMailbox> gone;
  std::lock_guard lk(table().mu);
  auto it = table().entries.find(id);
  if (it == table().entries.end()) return;
  gone = std::move(it->second);
  table().entries.erase(it);
}

bool mailbox_waiting(const std::string& id) {
  std::lock_guard lk(table().mu);
  return table().entries.count(id) != 0;
}

std::size_t mailbox_count() {
  std::lock_guard lk(table().mu);
  return table().entries.size();
}

void route_llm_frame(const Json& frame) {
  std::string_view kind;
  if (frame.is_object()) {
    for (std::string_view k : kKindsInOrder) {
      if (frame.contains(k)) {
        kind = k;
        break;
      }
    }
  }
  if (kind.empty()) {
    node_log(texts::kFrameNoId);
    return;
  }
  const std::optional<std::string> id = json_string(frame.at(kind), "id");
  if (!id || id->empty()) {
    node_log(texts::kFrameNoId);
    return;
  }
  std::shared_ptr<LlmMailbox> box;
  {
    std::lock_guard lk(table().mu);
    auto it = table().entries.find(*id);
    if (it != table().entries.end()) {
      box = it->second;
      if (is_final(kind)) table().entries.erase(it);
    }
  }
  if (!box) {
    node_log(pellix::fill(texts::kFrameNoWaiter, kind, *id));
    return;
  }
  box->put(frame);  // a waiter that has gone discards it silently
}

void fail_pending_mailboxes(std::string_view error) {
  std::map<std::string, std::shared_ptr<LlmMailbox>> taken;
  {
    std::lock_guard lk(table().mu);
    taken.swap(table().entries);
  }
  for (auto& [id, box] : taken) {
    const bool relay = std::string_view(id).starts_with(texts::kRelayIdPrefix);
    Json body = {{"id", id}, {"error", std::string(error)}};
    box->put(Json{{relay ? "llm_err" : "web_search_res", std::move(body)}});
  }
  if (!taken.empty()) node_log(pellix::fill(texts::kMailboxesFailedLog, taken.size(), error));
}

void publish_link_state(bool up) {
  Watch& w = watch();
  std::lock_guard lk(w.mu);
  w.up = up;
  ++w.version;
  for (auto& bell : w.waiters) bell->ring();
}

LinkWatch subscribe_link_watch() {
  Watch& w = watch();
  std::lock_guard lk(w.mu);
  return LinkWatch{w.version, w.up};
}

asio::awaitable<bool> wait_link_change(LinkWatch& sub, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  auto bell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
  Watch& w = watch();
  struct Enlisted {
    Watch& w;
    std::shared_ptr<Doorbell> bell;
    ~Enlisted() {
      std::lock_guard lk(w.mu);
      std::erase(w.waiters, bell);
    }
  };
  {
    std::lock_guard lk(w.mu);
    w.waiters.push_back(bell);
  }
  Enlisted enlisted{w, bell};
  for (;;) {
    {
      std::lock_guard lk(w.mu);
      if (w.version != sub.version) {
        sub.version = w.version;
        sub.up = w.up;
        if (sub.up) co_return true;
      }
    }
    if (Clock::now() >= deadline) co_return false;
    if (!co_await wait_bell_until(bell, deadline)) co_return false;
  }
}

void add_relay_services(NodeServices& services) {
  services.route_llm_frame = [](const Json& frame) { route_llm_frame(frame); };
  services.publish_link_state = [](bool up) { publish_link_state(up); };
  services.fail_pending_mailboxes = [](std::string_view error) { fail_pending_mailboxes(error); };
}

void reset_relay_tables_for_test() {
  std::map<std::string, std::shared_ptr<LlmMailbox>> taken;
  {
    std::lock_guard lk(table().mu);
    taken.swap(table().entries);
  }
  publish_link_state(false);
}

}  // namespace pellix::node::agent
