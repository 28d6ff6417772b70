// Session events (one `session_event` link frame per event, on the uplink
// queue) and the progress beat that tells the cloud a quiet session is alive.
//
// Thread-safety: send_session_event from any thread; the beat's shared
// values each have their own lock, held only to read or write them.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "src/base/json.hpp"
#include "src/node/agent/session_registry.hpp"
#include "src/node/cloud/frame_queue.hpp"

namespace pellix::node::agent {

// {"session_event":{"events":[{"data","kind","text"}],"session_id"}}.
std::string session_event_frame(std::string_view session_id, std::string_view kind, std::string_view text,
                                Json data);
// Queues the frame; never waits, a closed queue drops it.
void send_session_event(const FrameSender& uplink, std::string_view session_id, std::string_view kind,
                        std::string_view text, Json data);

struct BeatTimings {
  std::chrono::milliseconds sleep{60000};
  std::chrono::milliseconds quiet{600000};
};

// What the dialogue loop shares with its beat.
struct SessionActivity {
  std::mutex activity_mu;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  std::mutex progress_mu;
  Json last_progress = Json::object();

  void touch();
  void set_progress(Json progress);
};

// {"beat":"still","quiet_secs":n} with the fields of the last progress object on top.
Json beat_object(std::uint64_t quiet_secs, const Json& last_progress);

// The running beat of one session. stop() ends it at once (from any thread,
// any number of times); the destructor stops it too, so every way out of a
// dialogue ends its beat.
class ProgressBeat {
 public:
  static std::unique_ptr<ProgressBeat> start(boost::asio::any_io_executor ex, std::string session_id,
                                             std::shared_ptr<StopSignal> stop,
                                             std::shared_ptr<SessionActivity> activity, FrameSender uplink,
                                             BeatTimings timings);
  ~ProgressBeat();
  void stop();
  struct State;

 private:
  explicit ProgressBeat(std::shared_ptr<State> st) : st_(std::move(st)) {}
  std::shared_ptr<State> st_;
};

// Beats whose task has not ended yet (a test watches it fall to zero).
int live_progress_beats();

}  // namespace pellix::node::agent
