#include "src/node/cloud/frame_queue.hpp"

#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pellix::node {

namespace asio = boost::asio;

// A one-slot channel: try_send never blocks, and a full slot already means "rung".
struct Doorbell::Impl {
  explicit Impl(asio::any_io_executor ex) : ch(std::move(ex), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> ch;
};

Doorbell::Doorbell(asio::any_io_executor ex) : impl_(std::make_unique<Impl>(std::move(ex))) {}
Doorbell::~Doorbell() = default;

void Doorbell::ring() { impl_->ch.try_send(boost::system::error_code{}); }

asio::awaitable<bool> Doorbell::wait() {
  auto [ec] = co_await impl_->ch.async_receive(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

// The frames sit in a deque under a lock; the bell wakes the consumer, so
// producers never block and never wait.
struct FrameQueue::Impl {
  explicit Impl(std::shared_ptr<Doorbell> b) : bell(std::move(b)) {}
  std::mutex mu;
  std::deque<std::string> frames;
  bool closed = false;
  std::shared_ptr<Doorbell> bell;
};

std::shared_ptr<FrameQueue> FrameQueue::create(asio::any_io_executor ex) {
  return create(std::make_shared<Doorbell>(std::move(ex)));
}

std::shared_ptr<FrameQueue> FrameQueue::create(std::shared_ptr<Doorbell> bell) {
  return std::shared_ptr<FrameQueue>(new FrameQueue(std::make_unique<Impl>(std::move(bell))));
}

FrameQueue::FrameQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameQueue::~FrameQueue() = default;

bool FrameQueue::push(std::string frame) {
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return false;
    impl_->frames.push_back(std::move(frame));
    bell = impl_->bell;
  }
  bell->ring();
  return true;
}

// Closing lets go of the bell: its channel belongs to the runtime and must not
// outlive it, while senders may (an agent task holding one, say).
std::shared_ptr<Doorbell> FrameQueue::close_and_release_bell() {
  std::lock_guard lk(impl_->mu);
  impl_->closed = true;
  impl_->frames.clear();
  return std::move(impl_->bell);
}

void FrameQueue::close() {
  if (auto bell = close_and_release_bell()) bell->ring();
}

void FrameQueue::close_quietly() { (void)close_and_release_bell(); }

bool FrameQueue::closed() const {
  std::lock_guard lk(impl_->mu);
  return impl_->closed;
}

bool FrameQueue::has_frames() const {
  std::lock_guard lk(impl_->mu);
  return !impl_->closed && !impl_->frames.empty();
}

std::optional<std::string> FrameQueue::try_pop() {
  std::lock_guard lk(impl_->mu);
  if (impl_->closed || impl_->frames.empty()) return std::nullopt;
  std::string f = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  return f;
}

asio::awaitable<std::optional<std::string>> FrameQueue::next() {
  for (;;) {
    std::shared_ptr<Doorbell> bell;
    {
      std::lock_guard lk(impl_->mu);
      if (impl_->closed) co_return std::nullopt;
      if (!impl_->frames.empty()) {
        std::string f = std::move(impl_->frames.front());
        impl_->frames.pop_front();
        co_return f;
      }
      bell = impl_->bell;
    }
    if (!co_await bell->wait()) co_return std::nullopt;  // cancelled
  }
}

}  // namespace pellix::node
