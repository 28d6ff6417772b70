// Unbounded FIFO queues of text frames: many producers on any thread, one
// asynchronous consumer. Used for the long-lived uplink queue and for each link
// session's own queue.
//
// Thread-safety: push/close from any thread; next() from one coroutine at a time.
// Lifetime: shared by FrameSender copies and the consumer; a closed queue drops
// what is pushed into it. The owner closes it before its runtime goes away;
// after that, senders may outlive the runtime.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace pellix::node {

// Wakes one waiting coroutine; rings while nobody waits are kept as one. A
// waiter re-checks its state after every wake, so a merged ring loses nothing.
class Doorbell {
 public:
  explicit Doorbell(boost::asio::any_io_executor ex);
  ~Doorbell();
  void ring();
  // False when the wait was cancelled.
  boost::asio::awaitable<bool> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class FrameQueue {
 public:
  static std::shared_ptr<FrameQueue> create(boost::asio::any_io_executor ex);
  // A queue that rings a bell shared with other event sources.
  static std::shared_ptr<FrameQueue> create(std::shared_ptr<Doorbell> bell);
  ~FrameQueue();

  // False when the queue is closed (the frame is dropped).
  bool push(std::string frame);
  // Drops the content; later pushes fail; a waiting next() ends with nullopt.
  void close();
  // The same without waking a consumer: for destructors that may run while
  // the runtime shuts down, when its pending waits are already gone.
  void close_quietly();
  bool closed() const;
  // The next frame; nullopt once the queue is closed.
  boost::asio::awaitable<std::optional<std::string>> next();
  bool has_frames() const;
  // Non-blocking take of the next frame, if any.
  std::optional<std::string> try_pop();

  struct Impl;

 private:
  explicit FrameQueue(std::unique_ptr<Impl> impl);
  std::shared_ptr<Doorbell> close_and_release_bell();
  std::unique_ptr<Impl> impl_;
};

// A stop request for the link: sets the flag and rings every watched bell,
// so a waiting loop or session wakes and ends on its own.
// Thread-safety: any thread.
class StopSignal {
 public:
  void request() {
    std::vector<std::weak_ptr<Doorbell>> bells;
    {
      std::lock_guard lk(mu_);
      requested_ = true;
      bells = bells_;
    }
    for (auto& w : bells) {
      if (auto b = w.lock()) b->ring();
    }
  }
  bool requested() const {
    std::lock_guard lk(mu_);
    return requested_;
  }
  void watch(const std::shared_ptr<Doorbell>& bell) {
    std::lock_guard lk(mu_);
    std::erase_if(bells_, [](const auto& w) { return w.expired(); });
    bells_.push_back(bell);
    if (requested_) bell->ring();
  }

 private:
  mutable std::mutex mu_;
  bool requested_ = false;
  std::vector<std::weak_ptr<Doorbell>> bells_;
};

// The sending side handed to producers; empty senders drop everything.
class FrameSender {
 public:
  FrameSender() = default;
  explicit FrameSender(std::shared_ptr<FrameQueue> q) : q_(std::move(q)) {}
  bool send(std::string frame) const { return q_ && q_->push(std::move(frame)); }
  explicit operator bool() const { return static_cast<bool>(q_); }

 private:
  std::shared_ptr<FrameQueue> q_;
};

// The optional sender of the session queue of the link session that is up.
// Its lock is held only to replace, clear or copy, never while sending.
class UplinkSlot {
 public:
  void put(FrameSender s) {
    std::lock_guard lk(mu_);
    sender_ = std::move(s);
  }
  void clear() {
    std::lock_guard lk(mu_);
    sender_.reset();
  }
  std::optional<FrameSender> copy() const {
    std::lock_guard lk(mu_);
    return sender_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<FrameSender> sender_;
};

}  // namespace pellix::node
