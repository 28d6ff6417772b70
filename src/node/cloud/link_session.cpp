#include "src/node/cloud/link_session.hpp"

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/cloud/link_frames.hpp"
#include "src/node/cloud/link_socket.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/cloud/task_report.hpp"
#include "src/node/cloud/task_thread.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"
#include "src/node/node_status.hpp"
#include "src/node/task_push.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using asio::awaitable;
using Ending = std::optional<std::string>;  // set when the session must end with that text

namespace {

// Shared by its coroutines: whichever frame a shutting-down runtime destroys
// last keeps the session alive.
class LinkSession : public std::enable_shared_from_this<LinkSession> {
 public:
  explicit LinkSession(LinkSessionArgs args) : a_(std::move(args)), t_(a_.options.timings) {}
  ~LinkSession() {
    if (queue_) queue_->close_quietly();  // its bell must not outlive the runtime
  }

  static awaitable<std::string> run(std::shared_ptr<LinkSession> self) {
    std::string text = co_await self->run_once();
    co_return text;
  }

 private:
  awaitable<std::string> run_once() {
    ex_ = co_await asio::this_coro::executor;
    sock_ = make_link_socket(ex_, LinkSocketOptions{t_.connect_timeout, t_.dead_after, a_.options.ca_file});
    std::string text = co_await connect_and_serve();
    co_await shut_down();
    state_ = LinkState::Ended;
    co_return text;
  }

  awaitable<std::string> connect_and_serve() {
    state_ = LinkState::Connecting;
    const LinkConnectOutcome c = co_await sock_->connect(a_.url);
    if (c.kind == LinkConnectOutcome::Kind::BadUrl) co_return pellix::fill(texts::kBadUrl, c.error);
    if (c.kind == LinkConnectOutcome::Kind::Failed) co_return pellix::fill(texts::kCannotConnect, c.error);

    state_ = LinkState::Handshake;
    const RawCfg cfg = cached_config(*a_.ctx->store);
    name_ = cfg.server.name;
    if (Status s = co_await sock_->send_text(auth_frame(cfg.server.token, name_)); !s.ok()) co_return s.error();
    if (Ending e = co_await await_ready()) co_return *e;

    come_up();
    std::string text = co_await serve();
    co_return text;
  }

  awaitable<Ending> await_ready() {
    const LinkEvent ev = co_await sock_->read(t_.first_frame_timeout);
    switch (ev.kind) {
      case LinkEvent::Kind::Ended:
        co_return std::string(texts::kHandshakeClosed);
      case LinkEvent::Kind::Error:
        co_return ev.data;
      case LinkEvent::Kind::TimedOut:
        co_return std::string(texts::kHandshakeTimeout);
      case LinkEvent::Kind::Text:
        break;
      default:
        co_return std::string(texts::kHandshakeNotText);
    }
    auto frame = parse_json(ev.data);
    if (!frame.ok()) co_return frame.error();
    if (!is_ready_frame(*frame)) co_return pellix::fill(texts::kHandshakeRefused, dump_json(*frame));
    co_return std::nullopt;
  }

  void come_up() {
    const auto services = node_services();
    node_log(pellix::fill(texts::kLinkedUp, name_, core_texts::kProgramVersion));
    services->prune_saved_sessions(a_.ctx->dir);
    services->sweep_automation_browsers(false);
    if (browser_tasks_on(*a_.ctx->store)) {
      std::thread([services] { services->start_stock_warmup(); }).detach();
    }
    last_sweep_ = Clock::now();
    next_tick_ = Clock::now() + t_.heartbeat;
    last_inbound_ = Clock::now();

    bell_ = std::make_shared<Doorbell>(ex_);
    if (a_.options.stop) a_.options.stop->watch(bell_);
    queue_ = FrameQueue::create(bell_);
    a_.slot->put(FrameSender(queue_));
    state_ = LinkState::Up;
    services->publish_link_state(true);

    const std::vector<std::string> running = services->list_running_sessions();
    queue_->push(session_inventory_frame(running));
    node_log(pellix::fill(texts::kInventoryReported, running.size()));

    consumed_ = std::make_shared<Doorbell>(ex_);
    reader_done_ = std::make_shared<Doorbell>(ex_);
    reader_running_ = true;
    asio::co_spawn(ex_, read_loop(shared_from_this()), [done = reader_done_](std::exception_ptr) { done->ring(); });
  }

  // Reads ahead by one event: it hands each event over and waits until the
  // session has taken it, so a flooding server cannot grow memory.
  awaitable<void> read_loop(std::shared_ptr<LinkSession>) {
    while (!stopping_) {
      LinkEvent ev = co_await sock_->read(std::nullopt);
      if (stopping_) break;
      const bool last = ev.kind == LinkEvent::Kind::Ended || ev.kind == LinkEvent::Kind::Error ||
                        ev.kind == LinkEvent::Kind::Close;
      inbound_.push_back(std::move(ev));
      bell_->ring();
      if (last) break;
      while (!inbound_.empty() && !stopping_) co_await consumed_->wait();
    }
    reader_running_ = false;
  }

  awaitable<std::string> serve() {
    asio::steady_timer timer(ex_);
    for (;;) {
      if (a_.options.stop && a_.options.stop->requested()) co_return std::string();
      const bool ready[3] = {!inbound_.empty(), queue_->has_frames(), Clock::now() >= next_tick_};
      if (!ready[0] && !ready[1] && !ready[2]) {
        // The tick rings the same bell, so the wait itself is never cancelled.
        timer.expires_at(next_tick_);
        timer.async_wait([bell = bell_](boost::system::error_code ec) {
          if (!ec) bell->ring();
        });
        co_await bell_->wait();
        timer.cancel();
        continue;
      }
      // The first branch polled is random for every pass; the others follow in order.
      const int first = static_cast<int>(rng_() % 3);
      for (int k = 0; k < 3; ++k) {
        const int branch = (first + k) % 3;
        if (!ready[branch]) continue;
        Ending e;
        if (branch == 0) {
          LinkEvent ev = std::move(inbound_.front());
          inbound_.pop_front();
          consumed_->ring();
          e = co_await on_inbound(std::move(ev));
        } else if (branch == 1) {
          if (auto frame = queue_->try_pop()) e = co_await on_queued(std::move(*frame));
        } else {
          e = co_await on_tick();
        }
        if (e) co_return *e;
        break;
      }
    }
  }

  awaitable<Ending> on_inbound(LinkEvent ev) {
    last_inbound_ = Clock::now();
    switch (ev.kind) {
      case LinkEvent::Kind::Ended:
        co_return std::string(texts::kServerGone);
      case LinkEvent::Kind::Error:
      case LinkEvent::Kind::TimedOut:
        co_return pellix::fill(texts::kReadBroken, ev.data);
      case LinkEvent::Kind::Close:
        node_log(pellix::fill(texts::kCloseReceivedLog,
                      ev.close_code ? std::to_string(*ev.close_code) : std::string(texts::kCloseNoCode)));
        co_return std::string(texts::kServerClosed);
      case LinkEvent::Kind::Binary:
      case LinkEvent::Kind::Ping:
      case LinkEvent::Kind::Pong:
        co_return std::nullopt;
      case LinkEvent::Kind::Text:
        break;
    }
    auto frame = parse_json(ev.data);
    if (!frame.ok()) co_return std::nullopt;
    switch (classify_inbound(*frame)) {
      case InboundKind::Task:
        co_await on_task((*frame)["task"]);
        break;
      case InboundKind::Relay:
        node_services()->route_llm_frame(*frame);
        break;
      case InboundKind::Other:
        break;
    }
    co_return std::nullopt;
  }

  awaitable<void> on_task(const Json& body) {
    CloudTask task = read_cloud_task(body);
    node_log(pellix::fill(texts::kTaskReceived, task.id, task.type));
    emit_task_push();
    (void)co_await sock_->send_text(ack_frame(task.id));  // a broken link shows at the next read

    const auto services = node_services();
    const bool agent_type = task.type == "agent_start" || task.type == "agent_input" ||
                            task.type == "agent_brain" || task.type == "agent_stop";
    if (task.type == "agent_start") {
      auto cfg = load_config(*a_.ctx->store);
      if (cfg.ok() && !cfg->node.agent_tasks) {
        node_log(pellix::fill(texts::kAgentTaskRefusedLog, task.id));
        spawn_report_thread(a_.ctx, task.id, TaskReport::failed(a_.ctx->name, std::string(texts::kAgentTasksOff)),
                            t_.report);
        co_return;
      }
    }
    if (agent_type) {
      services->handle_agent_task(a_.ctx, a_.uplink, std::move(task.id), std::move(task.type),
                                  std::move(task.payload), a_.runtime);
    } else {
      spawn_task_thread(a_.ctx, std::move(task.id), std::move(task.type), std::move(task.payload), t_.report);
    }
  }

  awaitable<Ending> on_queued(std::string frame) {
    if (Status s = co_await sock_->send_text(std::move(frame)); !s.ok()) {
      co_return co_await ending_after_send_failure(pellix::fill(texts::kQueuedSendFailed, s.error()));
    }
    co_return std::nullopt;
  }

  // A send that the stream cancelled because its read side is failing the
  // connection (a message over the limit, a protocol error) only echoes that
  // failure: a read error that follows within the close limit is the ending.
  // Events still waiting are dropped, as at every ending.
  awaitable<std::string> ending_after_send_failure(std::string send_text) {
    const auto deadline = Clock::now() + t_.close_timeout;
    asio::steady_timer timer(ex_, deadline);
    timer.async_wait([bell = bell_](boost::system::error_code ec) {
      if (!ec) bell->ring();
    });
    for (;;) {
      while (!inbound_.empty()) {
        LinkEvent ev = std::move(inbound_.front());
        inbound_.pop_front();
        consumed_->ring();
        if (ev.kind == LinkEvent::Kind::Error) {
          timer.cancel();
          co_return pellix::fill(texts::kReadBroken, ev.data);
        }
      }
      const bool stop = a_.options.stop && a_.options.stop->requested();
      if (!reader_running_ || stop || Clock::now() >= deadline) break;
      co_await bell_->wait();
    }
    timer.cancel();
    co_return send_text;
  }

  awaitable<Ending> on_tick() {
    const auto now = Clock::now();
    next_tick_ = now + t_.heartbeat;  // a late tick moves the following ones back
    if (now - last_inbound_ > t_.dead_after) {
      node_log(std::string(texts::kHalfOpenLog));
      co_return std::string(texts::kHalfOpen);
    }
    if (Status s = co_await sock_->send_ping(); !s.ok()) {
      std::string text = pellix::fill(texts::kPingFailed, s.error());
      node_log(text);
      co_return co_await ending_after_send_failure(std::move(text));
    }
    if (Status s = co_await sock_->send_text(ping_frame(build_node_status(*a_.ctx))); !s.ok()) {
      std::string text = pellix::fill(texts::kHeartbeatFailed, s.error());
      node_log(text);
      co_return co_await ending_after_send_failure(std::move(text));
    }
    node_log(std::string(texts::kPingSent));
    write_node_state(*a_.ctx);
    if (Clock::now() - last_sweep_ >= t_.sweep_every) {
      last_sweep_ = Clock::now();
      std::thread([services = node_services()] { services->sweep_automation_browsers(false); }).detach();
    }
    co_return std::nullopt;
  }

  awaitable<void> shut_down() {
    stopping_ = true;
    if (queue_) queue_->close();
    if (consumed_) consumed_->ring();
    co_await sock_->close(t_.close_timeout);
    if (reader_running_) co_await reader_done_->wait();
  }

  LinkSessionArgs a_;
  const LinkTimings t_;
  asio::any_io_executor ex_;
  std::unique_ptr<LinkSocket> sock_;
  LinkState state_ = LinkState::Connecting;
  std::string name_;

  std::shared_ptr<Doorbell> bell_;  // rung by the reader and by the session queue
  std::shared_ptr<FrameQueue> queue_;
  std::shared_ptr<Doorbell> consumed_;
  std::shared_ptr<Doorbell> reader_done_;
  std::deque<LinkEvent> inbound_;
  bool reader_running_ = false;
  bool stopping_ = false;

  Clock::time_point last_inbound_{};
  Clock::time_point last_sweep_{};
  Clock::time_point next_tick_{};
  std::minstd_rand rng_{std::random_device{}()};
};

}  // namespace

awaitable<std::string> run_link_session(LinkSessionArgs args) {
  auto strand = asio::make_strand(args.runtime);
  auto session = std::make_shared<LinkSession>(std::move(args));
  std::string text;
  try {
    text = co_await asio::co_spawn(strand, LinkSession::run(std::move(session)), asio::use_awaitable);
  } catch (const std::exception& e) {
    text = e.what();  // a failing service ends this session, not the link loop
  }
  co_return text;
}

}  // namespace pellix::node
