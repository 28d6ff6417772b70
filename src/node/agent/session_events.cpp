#include "src/node/agent/session_events.hpp"

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/node/agent/texts.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

namespace {
std::atomic<int> g_live_beats{0};
}

std::string session_event_frame(std::string_view session_id, std::string_view kind, std::string_view text,
                                Json data) {
  Json event{{"kind", std::string(kind)}, {"text", std::string(text)}, {"data", std::move(data)}};
  Json body{{"session_id", std::string(session_id)}, {"events", Json::array({std::move(event)})}};
  return dump_json(Json{{"session_event", std::move(body)}});
}

void send_session_event(const FrameSender& uplink, std::string_view session_id, std::string_view kind,
                        std::string_view text, Json data) {
  (void)uplink.send(session_event_frame(session_id, kind, text, std::move(data)));
}

void SessionActivity::touch() {
  std::lock_guard lk(activity_mu);
  last_activity = std::chrono::steady_clock::now();
}

void SessionActivity::set_progress(Json progress) {
  std::lock_guard lk(progress_mu);
  last_progress = std::move(progress);
}

Json beat_object(std::uint64_t quiet_secs, const Json& last_progress) {
  Json beat{{"beat", std::string(texts::kBeatStill)}, {"quiet_secs", quiet_secs}};
  if (last_progress.is_object()) {
    for (auto it = last_progress.begin(); it != last_progress.end(); ++it) beat[it.key()] = it.value();
  }
  return beat;
}

// The timer lives on a strand so stop() from any thread reaches it safely.
struct ProgressBeat::State {
  State(asio::any_io_executor ex) : strand(asio::make_strand(ex)), timer(strand) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool ended = false;  // on the strand
};

namespace {

asio::awaitable<void> beat_loop(std::shared_ptr<ProgressBeat::State> st, std::string session_id,
                                std::shared_ptr<StopSignal> stop, std::shared_ptr<SessionActivity> activity,
                                FrameSender uplink, BeatTimings timings) {
  using clock = std::chrono::steady_clock;
  while (!st->ended) {
    st->timer.expires_after(timings.sleep);
    auto [ec] = co_await st->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec || st->ended || stop->stopped.load()) break;
    clock::time_point last;
    {
      std::lock_guard lk(activity->activity_mu);
      last = activity->last_activity;
    }
    const auto quiet = clock::now() - last;
    if (quiet < timings.quiet) continue;
    // Seconds scale with the timings, so a scaled test reads the same numbers.
    const auto quiet_secs = static_cast<std::uint64_t>(quiet * 600 / timings.quiet);
    Json progress;
    {
      std::lock_guard lk(activity->progress_mu);
      progress = activity->last_progress;
    }
    send_session_event(uplink, session_id, "task_progress", "", beat_object(quiet_secs, progress));
    activity->touch();
  }
}

}  // namespace

std::unique_ptr<ProgressBeat> ProgressBeat::start(asio::any_io_executor ex, std::string session_id,
                                                  std::shared_ptr<StopSignal> stop,
                                                  std::shared_ptr<SessionActivity> activity, FrameSender uplink,
                                                  BeatTimings timings) {
  auto st = std::make_shared<State>(ex);
  ++g_live_beats;
  asio::co_spawn(st->strand,
                 beat_loop(st, std::move(session_id), std::move(stop), std::move(activity), std::move(uplink),
                           timings),
                 [](std::exception_ptr) { --g_live_beats; });
  return std::unique_ptr<ProgressBeat>(new ProgressBeat(std::move(st)));
}

ProgressBeat::~ProgressBeat() { stop(); }

void ProgressBeat::stop() {
  asio::post(st_->strand, [st = st_] {
    st->ended = true;
    st->timer.cancel();
  });
}

int live_progress_beats() { return g_live_beats.load(); }

}  // namespace pellix::node::agent
