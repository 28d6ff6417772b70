// A channel that carries at most one message from one sender to one receiver.
// The receiver waits with a deadline of its own; the sender never waits. When
// the receiver is gone, send() fails and the message is dropped; when the
// sender is gone without sending, the receiver finds the channel closed.
//
// Thread-safety: the sender and the receiver may live on different threads;
// each end itself has one owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pellix::platform {

namespace one_shot_detail {
template <class T>
struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> message;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // False when the receiver is gone or a message was sent already.
  bool send(T value) {
    if (!s_) return false;
    std::lock_guard lock(s_->mu);
    if (s_->receiver_gone || s_->message || s_->sender_gone) return false;
    s_->message = std::move(value);
    s_->cv.notify_all();
    return true;
  }

 private:
  void drop() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mu);
      s_->sender_gone = true;
    }
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<one_shot_detail::State<T>> s_;
};

template <class T>
class OneShotReceiver {
 public:
  enum class Outcome { message, timeout, closed };
  struct Received {
    Outcome outcome;
    std::optional<T> value;  // set for Outcome::message
  };

  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotReceiver() { drop(); }

  // Takes the message, waiting at most `timeout` for it. After the message
  // has been taken the channel reads as closed.
  Received receive_for(std::chrono::milliseconds timeout) {
    if (!s_) return {Outcome::closed, std::nullopt};
    std::unique_lock lock(s_->mu);
    s_->cv.wait_for(lock, timeout, [this] { return s_->message.has_value() || s_->sender_gone; });
    if (s_->message) {
      Received r{Outcome::message, std::move(s_->message)};
      s_->message.reset();
      s_->sender_gone = true;  // one message only: nothing more can come
      return r;
    }
    return {s_->sender_gone ? Outcome::closed : Outcome::timeout, std::nullopt};
  }

 private:
  void drop() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_gone = true;
    s_->message.reset();
  }
  std::shared_ptr<one_shot_detail::State<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot_channel() {
  auto s = std::make_shared<one_shot_detail::State<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace pellix::platform
