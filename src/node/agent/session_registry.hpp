// The running agent sessions and what waits for them: the process-wide
// registry of running sessions, the tables of inputs and model choices parked
// for session ids that are not running, and the two waits of a running
// session (the user's next message, a stop).
//
// Thread-safety: every function may be called from any thread. Lock order:
// the registry may be held while one session's inbox or brain lock is taken,
// never the reverse; the two parked tables are taken only without the
// registry lock and never together. No lock is held across a wait.
// Lifetime: a RunningSession is shared by the registry, its run and its
// dialogue loop, and released with its last holder.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/node/agent/brain_choice.hpp"
#include "src/node/cloud/frame_queue.hpp"

namespace pellix::node::agent {

// Set once, never cleared. The flag is stored before the bell rings, so a
// stop given before a wait begins ends that wait at once.
struct StopSignal {
  explicit StopSignal(boost::asio::any_io_executor ex) : notify(std::move(ex)) {}
  Doorbell notify;  // one stored permit
  std::atomic<bool> stopped{false};
  void request();
};

struct RunningSession {
  explicit RunningSession(boost::asio::any_io_executor ex, std::optional<BrainSpec> first_brain)
      : stop(std::make_shared<StopSignal>(ex)), inbox_ready(ex), brain(std::move(first_brain)) {}

  std::shared_ptr<StopSignal> stop;
  std::mutex inbox_mu;
  std::deque<Json> inbox;  // user messages, oldest first
  Doorbell inbox_ready;    // rung once per appended message
  std::mutex brain_mu;
  std::optional<BrainSpec> brain;  // none: the cloud relay

  // Appends under the inbox lock, then rings.
  void deliver(Json message);
  // The whole inbox, leaving it empty.
  std::vector<Json> take_inbox();
  std::optional<BrainSpec> current_brain();
  void set_brain(std::optional<BrainSpec> next);
};
using RunningSessionPtr = std::shared_ptr<RunningSession>;

// Registry. An insert under a present id replaces the entry; removal takes
// away only the entry of the given run, so a run that ends after a second
// start of its id leaves the newer run reachable.
void register_session(const std::string& session_id, RunningSessionPtr session);
void unregister_session(const std::string& session_id, const RunningSessionPtr& session);
RunningSessionPtr find_session(const std::string& session_id);
std::vector<std::string> list_running_sessions();
// Empties the registry, answering what it held.
std::vector<std::pair<std::string, RunningSessionPtr>> take_all_sessions();

// The registry step of agent_stop / agent_input / agent_brain: applied to the
// registered run under the registry lock; false when the id is not running
// (nothing changed).
bool stop_registered(const std::string& session_id);
bool deliver_registered(const std::string& session_id, const Json& message);
bool rebrain_registered(const std::string& session_id, const std::optional<BrainSpec>& brain);

// Parked tables for ids that are not running.
void park_input(const std::string& session_id, Json message);
std::vector<Json> take_parked_inputs(const std::string& session_id);
void park_brain(const std::string& session_id, std::optional<BrainSpec> brain);
// Outer optional: whether an entry was parked; inner: the brain (none: cloud).
std::optional<std::optional<BrainSpec>> take_parked_brain(const std::string& session_id);

// Completes once a stop is requested.
boost::asio::awaitable<void> stop_requested(std::shared_ptr<StopSignal> stop);

// The oldest inbox message, waiting for one; none when a stop won the race.
boost::asio::awaitable<std::optional<Json>> wait_user_input(RunningSessionPtr session);

// Tests only: forgets every registered session and parked entry.
void reset_session_tables_for_test();

}  // namespace pellix::node::agent
