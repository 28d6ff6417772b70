#include "src/node/cloud/link_loop.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/cloud/link_frames.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node {

namespace asio = boost::asio;

int Backoff::next_delay_seconds() {
  const int delay = std::min(seconds_, 60);
  seconds_ = std::min(seconds_ * 2, 120);
  return delay;
}

int reconnect_jitter(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
  return static_cast<int>(ns % 2000);
}

asio::awaitable<void> run_uplink_relay(std::shared_ptr<FrameQueue> uplink, std::shared_ptr<UplinkSlot> slot) {
  for (;;) {
    std::optional<std::string> frame = co_await uplink->next();
    if (!frame) co_return;
    if (auto sender = slot->copy()) sender->send(std::move(*frame));  // a closed session queue drops it
  }
}

namespace {

asio::awaitable<void> run_cycles(NodeCtxPtr ctx, LinkOptions options, std::shared_ptr<FrameQueue> uplink,
                                 std::shared_ptr<UplinkSlot> slot) {
  // Closed however the cycles end, also when a shutting-down runtime destroys them.
  struct CloseOnExit {
    std::shared_ptr<FrameQueue> q;
    ~CloseOnExit() { q->close_quietly(); }
  } close_on_exit{uplink};
  const auto stopping = [&] { return options.stop && options.stop->requested(); };
  Backoff backoff;
  const auto runtime = co_await asio::this_coro::executor;
  auto bell = std::make_shared<Doorbell>(runtime);
  if (options.stop) options.stop->watch(bell);
  asio::steady_timer timer(runtime);
  while (!stopping()) {
    const std::string base_url = cached_config(*ctx->store).server.base_url;
    // A named argument: GCC 12 mishandles braced temporaries inside co_await.
    LinkSessionArgs args{link_ws_url(base_url), ctx, FrameSender(uplink), slot, options, runtime};
    std::string ending = co_await run_link_session(std::move(args));
    slot->clear();
    // Down however the session ended, a stop included: nothing may wait on it.
    const auto services = node_services();
    services->publish_link_state(false);
    services->fail_pending_mailboxes(texts::kLinkFlap);
    if (stopping()) break;
    node_log(pellix::fill(texts::kLinkLost, ending));

    const int jitter = reconnect_jitter(std::chrono::system_clock::now());
    const int delay = backoff.next_delay_seconds();
    node_log(pellix::fill(texts::kReconnectIn, delay, base_url));
    // The timer rings the bell that a stop request rings too.
    timer.expires_after(delay * options.timings.backoff_unit + jitter * options.timings.jitter_unit);
    timer.async_wait([bell](boost::system::error_code ec) {
      if (!ec) bell->ring();
    });
    while (!stopping() && asio::steady_timer::clock_type::now() < timer.expiry()) {
      if (!co_await bell->wait()) break;
    }
    timer.cancel();
  }
  uplink->close();  // wakes the relay beside us, which then ends
}

}  // namespace

asio::awaitable<void> run_link_loop(NodeCtxPtr ctx, LinkOptions options) {
  auto uplink = FrameQueue::create(co_await asio::this_coro::executor);
  auto slot = std::make_shared<UplinkSlot>();
  // Relay and cycles run side by side; a failure of either reaches the
  // runtime's completion handler instead of vanishing.
  using namespace asio::experimental::awaitable_operators;
  co_await (run_uplink_relay(uplink, slot) && run_cycles(std::move(ctx), std::move(options), uplink, slot));
}

}  // namespace pellix::node
