// The process-wide mailbox table of relay requests (model rounds "lm-…" and
// web searches "ws-…"), the router the cloud link calls for every relay reply,
// the clean-up after a link loss, the link-up watch and request ids.
//
// Thread-safety: every function may be called from any thread. The table's
// lock is held only to insert, look up or take out entries, never while a
// frame is queued or a waiter waits.
// Lifetime: a Mailbox is shared by its table entry (the sending side) and its
// waiter; the waiter's queue ends once no sending side is left.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/cloud/node_services.hpp"

namespace pellix::node::agent {

// "{prefix}-{unix ms}-{counter}"; the counter is shared by every prefix.
std::string make_unique_id(std::string_view prefix);

// Rings `bell` when `deadline` passes and waits for the next ring. False when
// the wait was cancelled. The caller re-checks its state (and the clock).
boost::asio::awaitable<bool> wait_bell_until(std::shared_ptr<Doorbell> bell,
                                             std::chrono::steady_clock::time_point deadline);

// The waiter's side of one mailbox: an unbounded queue of whole relay frames.
class MailboxReceiver {
 public:
  struct Core;
  explicit MailboxReceiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~MailboxReceiver();
  MailboxReceiver(const MailboxReceiver&) = delete;
  MailboxReceiver& operator=(const MailboxReceiver&) = delete;

  enum class Wait { Frame, Ended, TimedOut, Cancelled };
  struct Next {
    Wait how = Wait::Ended;
    Json frame;
  };
  // The next frame, waiting until `deadline`.
  boost::asio::awaitable<Next> next(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<Core> core_;
};

// The sending end that sits in the table (LlmMailbox). Dropping the last one
// ends the waiter's queue.
class LlmMailbox {
 public:
  explicit LlmMailbox(std::shared_ptr<MailboxReceiver::Core> core) : core_(std::move(core)) {}
  ~LlmMailbox();
  LlmMailbox(const LlmMailbox&) = delete;
  LlmMailbox& operator=(const LlmMailbox&) = delete;
  // False when the waiter has gone (the frame is discarded).
  bool put(Json frame) const;

 private:
  std::shared_ptr<MailboxReceiver::Core> core_;
};

// Enters a fresh mailbox under `id` (replacing one already there) and gives
// back its receiving end, woken on `ex`.
std::unique_ptr<MailboxReceiver> register_mailbox(const std::string& id, boost::asio::any_io_executor ex);
void remove_mailbox(const std::string& id);
bool mailbox_waiting(const std::string& id);
std::size_t mailbox_count();

// Routes one inbound relay frame to its waiter; never waits.
void route_llm_frame(const Json& frame);
// Answers every waiter with the node's own final frame carrying `error`.
void fail_pending_mailboxes(std::string_view error);

// Link-up watch: publish stores, bumps the version and wakes every waiter.
void publish_link_state(bool up);
struct LinkWatch {
  std::uint64_t version = 0;
  bool up = false;
};
// The current value; later waits see only publishes made after this.
LinkWatch subscribe_link_watch();
// True once a publish after the subscription reads true; false when `limit`
// passes first (or the wait is cancelled).
boost::asio::awaitable<bool> wait_link_change(LinkWatch& sub, std::chrono::steady_clock::duration limit);

// Puts the three relay hooks of the node core into `services`.
void add_relay_services(NodeServices& services);

// Tests only: empties the table and sets the watch to down.
void reset_relay_tables_for_test();

}  // namespace pellix::node::agent
