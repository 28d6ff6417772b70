#include "src/node/cloud/daemon.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "src/node/cloud/link_loop.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/cloud/texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node {

namespace asio = boost::asio;

namespace {

struct Runtime {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
  std::shared_ptr<std::atomic<bool>> loop_finished = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::promise<void>> loop_done = std::make_shared<std::promise<void>>();
  std::future<void> loop_ended = loop_done->get_future();
  std::chrono::milliseconds wind_down{0};  // the longest a stopping link can take to close its socket

  Runtime() : work(asio::make_work_guard(io)) {}

  void start_threads() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
  }
};

// Asks the link loop to end (its session closes its socket while the runtime
// still runs), then stops the runtime and joins its threads on a thread of its
// own, so the caller waits for none of it. Destroying the io_context destroys
// whatever task is still suspended: that is the cancellation of the rest. Its
// sessions leave the registry at once, before a next runtime lists them.
void shut_down_in_background(std::unique_ptr<Runtime> rt) {
  rt->stop->request();
  node_services()->end_runtime_sessions();
  std::thread([rt = std::move(rt)]() mutable {
    rt->loop_ended.wait_for(rt->wind_down);
    rt->work.reset();
    rt->io.stop();
    for (auto& t : rt->threads) t.join();
    rt.reset();
  }).detach();
}

std::mutex g_slot_mu;
std::unique_ptr<Runtime> g_slot;  // the DaemonSlot

}  // namespace

void start_node_daemon(NodeCtxPtr ctx, LinkOptions options) {
  std::lock_guard lk(g_slot_mu);
  if (g_slot && !g_slot->loop_finished->load()) {
    node_log(std::string(texts::kDaemonAlreadyRunning));
    return;
  }
  auto rt = std::make_unique<Runtime>();
  const LinkTimings& t = options.timings;
  rt->wind_down = t.connect_timeout + t.first_frame_timeout + t.dead_after + t.close_timeout;
  options.stop = rt->stop;
  asio::co_spawn(rt->io, run_link_loop(std::move(ctx), std::move(options)),
                 [finished = rt->loop_finished, done = rt->loop_done](std::exception_ptr) {
                   finished->store(true);
                   done->set_value();
                 });
  if (g_slot) shut_down_in_background(std::move(g_slot));
  rt->start_threads();
  g_slot = std::move(rt);
}

void stop_node_daemon() {
  std::lock_guard lk(g_slot_mu);
  if (!g_slot) return;
  shut_down_in_background(std::move(g_slot));
  node_log(std::string(texts::kDaemonStopped));
}

DaemonState node_daemon_state() {
  std::lock_guard lk(g_slot_mu);
  if (!g_slot) return DaemonState::Stopped;
  return g_slot->loop_finished->load() ? DaemonState::Ended : DaemonState::Running;
}

}  // namespace pellix::node
