/*
 * Runs a model turn as a loop of attempts, each through the cloud round or, when the request names
 * a brain, through a local round behind a per-service queue. The queue map is shared by the whole
 * process, and a FifoSemaphore per service key hands out the permits. An attempt first gets a
 * permit, then counts itself in use, and HeldSlot undoes both when the attempt's coroutine ends or
 * is destroyed. run_turn races the loop against the stop signal. Where both locks are needed, the
 * map's lock is taken before the semaphore's.
 */
#include "src/node/agent/llm_turn.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/cloud_round.hpp"
#include "src/node/agent/llm_texts.hpp"
#include "src/node/agent/local_round.hpp"
#include "src/node/agent/session_events.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

namespace {

// Permits handed out in the order the waiters began to wait; a release gives
// the permit straight to the longest waiter.
class FifoSemaphore {
 public:
  // The bell merely wakes the waiter; granted, guarded by the semaphore's mutex, says whether it
  // owns a permit.
  struct Waiter {
    std::shared_ptr<Doorbell> bell;
    bool granted = false;
  };

  explicit FifoSemaphore(std::uint32_t permits) : permits_(permits) {}

  bool try_acquire() {
    std::lock_guard lk(mu_);
    // A free permit is refused while others wait, so a newcomer cannot overtake the line.
    if (permits_ == 0 || !waiters_.empty()) return false;
    --permits_;
    ++holders_;
    return true;
  }

  std::shared_ptr<Waiter> enqueue(asio::any_io_executor ex) {
    auto w = std::make_shared<Waiter>();
    w->bell = std::make_shared<Doorbell>(std::move(ex));
    std::lock_guard lk(mu_);
    // Looks again because a permit may have come back between a failed try_acquire and this call.
    // Without the check the waiter could sleep beside a free permit with nobody left to ring.
    if (permits_ > 0 && waiters_.empty()) {
      --permits_;
      ++holders_;
      w->granted = true;
    } else {
      waiters_.push_back(w);
    }
    return w;
  }

  bool granted(const std::shared_ptr<Waiter>& w) {
    std::lock_guard lk(mu_);
    return w->granted;
  }

  // A waiter that leaves: out of the line, or its permit passed on.
  void leave(const std::shared_ptr<Waiter>& w) {
    std::lock_guard lk(mu_);
    // The grant may have landed just before the waiter left. Its permit then goes to the next in
    // line instead of being lost.
    if (w->granted) {
      release_locked();
    } else {
      std::erase(waiters_, w);
    }
  }

  void release() {
    std::lock_guard lk(mu_);
    release_locked();
  }

  bool busy() {
    std::lock_guard lk(mu_);
    return holders_ > 0 || !waiters_.empty();
  }

  LocalQueueView view() {
    std::lock_guard lk(mu_);
    // The two zeros are concurrency and in_use, which local_queue_view fills in from the map
    // entry.
    return LocalQueueView{0, 0, permits_, static_cast<std::uint32_t>(waiters_.size())};
  }

 private:
  // Call with mu_ held. When someone waits, permits_ stays as it is and the holder count goes,
  // say, 2, 1, 2: the permit is never free in between, so try_acquire cannot take it.
  void release_locked() {
    if (holders_ > 0) --holders_;
    if (!waiters_.empty()) {
      auto next = waiters_.front();
      waiters_.pop_front();
      next->granted = true;
      ++holders_;
      next->bell->ring();
    } else {
      ++permits_;
    }
  }

  std::mutex mu_;
  std::uint32_t permits_;
  std::uint32_t holders_ = 0;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

struct QueueEntry {
  std::shared_ptr<FifoSemaphore> permits;
  std::uint32_t concurrency = 0;
  std::uint32_t in_use = 0;
};

struct LocalQueue {
  std::mutex mu;
  std::map<std::string, QueueEntry> entries;
};

LocalQueue& local_queue() {
  // Never deleted, so a turn still running at process exit can reach the map.
  static auto* q = new LocalQueue;
  return *q;
}

// Returns the key's semaphore, replacing it for a new limit when nothing holds it or waits for it.
// If the limit goes from 2 to 3 during a round, the old semaphore with 2 permits stays, and the
// first call after the service falls idle gets 3. A limit of 0 yields one permit, so a turn can
// still run; the entry records the 0, so the next call with 0 matches it.
std::shared_ptr<FifoSemaphore> queue_entry_for(const std::string& key, std::uint32_t concurrency) {
  LocalQueue& q = local_queue();
  std::lock_guard lk(q.mu);
  auto it = q.entries.find(key);
  const bool keep = it != q.entries.end() &&
                    (it->second.concurrency == concurrency || it->second.in_use != 0 || it->second.permits->busy());
  if (keep) return it->second.permits;
  QueueEntry fresh{std::make_shared<FifoSemaphore>(std::max<std::uint32_t>(concurrency, 1)), concurrency, 0};
  auto sem = fresh.permits;
  q.entries[key] = std::move(fresh);
  return sem;
}

void count_in_use(const std::string& key) {
  LocalQueue& q = local_queue();
  std::lock_guard lk(q.mu);
  auto it = q.entries.find(key);
  if (it != q.entries.end()) ++it->second.in_use;
}

struct HeldSlot {
  std::string key;
  std::shared_ptr<FifoSemaphore> permits;
  ~HeldSlot() {
    // The count drops first. Until the permit follows, busy() still holds the entry in place.
    release_local_slot(key);
    permits->release();
  }
};

struct QueuedWait {
  std::shared_ptr<FifoSemaphore> permits;
  std::shared_ptr<FifoSemaphore::Waiter> waiter;
  bool taken = false;
  // Runs also when the coroutine is destroyed in mid-wait. Once taken is set, HeldSlot is
  // responsible for the permit.
  ~QueuedWait() {
    if (!taken) permits->leave(waiter);
  }
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

class Turn {
 public:
  Turn(std::shared_ptr<const LlmTurnDeps> deps, LlmTurnRequest req) : d_(std::move(deps)), req_(std::move(req)) {}

  // Counts two things apart: attempts, at most four, and channel flaps, which resend under the
  // same attempt number. A stop seen after a round wins over that round's result.
  asio::awaitable<LlmTurnResult> attempts() {
    std::uint32_t attempt = 1;
    std::uint32_t flaps = 0;
    std::string last_error;
    bool reset_due = false;
    for (;;) {
      if (attempt >= 2) {
        send_answer_reset(req_.uplink, req_.session_id);
        node_log(pellix::fill(texts::kAttemptLog, attempt, last_error));
        auto ex = co_await asio::this_coro::executor;
        // With the default unit of 2 s the pauses before attempts 2, 3 and 4 are 2, 4 and 6 s. A
        // flap in a later attempt comes through here again and repeats its pause.
        asio::steady_timer pause(ex, d_->timings.retry_pause_unit * (attempt - 1));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      } else if (reset_due) {
        // The abandoned attempt had shown text already: clear it before the resend.
        send_answer_reset(req_.uplink, req_.session_id);
      }
      reset_due = false;
      RoundNotes notes;
      Result<LlmReply> r = co_await one_attempt(notes);
      // An attempt abandoned for a stop says nothing more.
      if (req_.stop && req_.stop->stopped.load()) co_return LlmTurnResult::stopped();
      if (r.ok()) co_return LlmTurnResult::replied(std::move(r).value());
      std::string err = r.error();
      // Tested before the attempt limit, so a flap does not use up an attempt, even the fourth.
      if (contains(err, texts::kFlapMark)) {
        ++flaps;
        // Seven flaps are resent; the eighth ends the turn.
        if (flaps > 7) co_return LlmTurnResult::failed(pellix::fill(texts::kTooManyFlaps, flaps, err));
        node_log(pellix::fill(texts::kFlapLog, flaps));
        reset_due = notes.forwarded;
        continue;
      }
      // Comes before the marks below, so a fourth failure is wrapped in the summary whatever its
      // cause.
      if (attempt == 4) co_return LlmTurnResult::failed(pellix::fill(texts::kAllAttemptsFailed, 4, err));
      if (contains(err, texts::kBudgetMark) || contains(err, texts::kLinkGone)) {
        co_return LlmTurnResult::failed(std::move(err));
      }
      last_error = std::move(err);
      ++attempt;
    }
  }

 private:
  RoundArgs round_args(RoundNotes& notes) const {
    // Copies the request's fields, because a retry builds the same arguments again. The notes
    // pointer refers to a local of attempts(), which stays alive while the round is awaited.
    return RoundArgs{req_.session_id, req_.system_prompt, req_.messages, req_.uplink, d_->timings, &notes};
  }

  asio::awaitable<Result<LlmReply>> one_attempt(RoundNotes& notes) {
    if (!req_.brain) {
      RoundArgs args = round_args(notes);
      Result<LlmReply> r = co_await d_->cloud_round(std::move(args), req_.config);
      co_return r;
    }
    const BrainSpec& spec = *req_.brain;
    const std::string key = local_service_key(spec);
    auto permits = queue_entry_for(key, spec.concurrency);
    if (!permits->try_acquire()) {
      // In line before the notice goes out, so the line's order is the order of arrival.
      auto ex = co_await asio::this_coro::executor;
      QueuedWait wait{permits, permits->enqueue(ex)};
      // enqueue may have granted the permit at once, and then no queue notice is due.
      if (!permits->granted(wait.waiter)) {
        const std::string model = spec.model_id.empty() ? std::string(texts::kLocalModelName) : spec.model_id;
        node_log(pellix::fill(texts::kQueueFullLog, req_.session_id, model, spec.concurrency));
        send_session_event(req_.uplink, req_.session_id, texts::kTaskMessage, pellix::fill(texts::kQueueMessage, model),
                           Json{{"kind", "queue"}});
      }
      // The grant is read again after each ring, under the semaphore's lock.
      while (!permits->granted(wait.waiter)) {
        if (!co_await wait.waiter->bell->wait()) co_return fail(std::string(texts::kLocalEmpty));  // abandoned
      }
      wait.taken = true;
    }
    // Must precede the slot, whose destructor takes the count back.
    count_in_use(key);
    HeldSlot slot{key, permits};
    RoundArgs args = round_args(notes);
    Result<LlmReply> r = co_await d_->local_round(std::move(args), spec, d_->credentials);
    co_return r;
  }

  std::shared_ptr<const LlmTurnDeps> d_;
  LlmTurnRequest req_;
};

asio::awaitable<LlmTurnResult> run_turn(std::shared_ptr<const LlmTurnDeps> deps, LlmTurnRequest req) {
  auto stop = req.stop;
  Turn turn(std::move(deps), std::move(req));
  if (!stop) {
    LlmTurnResult r = co_await turn.attempts();
    co_return r;
  }
  if (stop->stopped.load()) co_return LlmTurnResult::stopped();
  using namespace asio::experimental::awaitable_operators;
  // Whichever side finishes first cancels the other. Index 0 means the attempts ended before a
  // stop came. The turn object lives in this frame and so outlasts both.
  auto won = co_await (turn.attempts() || stop_requested(stop));
  if (won.index() == 0) co_return std::move(std::get<0>(won));
  co_return LlmTurnResult::stopped();
}

}  // namespace

std::string local_service_key(const BrainSpec& spec) {
  return pellix::fill("{}|{}", spec.provider_id, utf8::trim(spec.base_url));
}

void release_local_slot(const std::string& key) {
  LocalQueue& q = local_queue();
  std::lock_guard lk(q.mu);
  auto it = q.entries.find(key);
  // An unknown key is ignored, as happens when the map was cleared during a round.
  if (it != q.entries.end() && it->second.in_use > 0) --it->second.in_use;
}

std::optional<LocalQueueView> local_queue_view(const std::string& key) {
  LocalQueue& q = local_queue();
  std::lock_guard lk(q.mu);
  auto it = q.entries.find(key);
  if (it == q.entries.end()) return std::nullopt;
  LocalQueueView v = it->second.permits->view();
  v.concurrency = it->second.concurrency;
  v.in_use = it->second.in_use;
  return v;
}

void reset_local_queue_for_test() {
  LocalQueue& q = local_queue();
  std::lock_guard lk(q.mu);
  q.entries.clear();
}

std::function<asio::awaitable<LlmTurnResult>(LlmTurnRequest)> make_run_llm_turn(LlmTurnDeps deps) {
  // Empty slots are filled before the dependencies become const and are shared by the turns.
  if (!deps.cloud_round) deps.cloud_round = cloud_llm_round;
  if (!deps.local_round) deps.local_round = local_llm_round;
  auto shared = std::make_shared<const LlmTurnDeps>(std::move(deps));
  return [shared](LlmTurnRequest req) { return run_turn(shared, std::move(req)); };
}

}  // namespace pellix::node::agent
