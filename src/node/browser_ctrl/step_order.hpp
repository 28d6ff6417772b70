// A first-come first-served lock for coroutines: the steps of one session run
// one at a time in arrival order, and a waiting step holds no thread.
//
// Thread-safety: any thread of the executor it was made on.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace pellix::node::browser_ctrl {

class StepOrder {
 public:
  using Slot = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  explicit StepOrder(boost::asio::any_io_executor ex) : slot_(std::make_shared<Slot>(ex, 1)) {}

  class Held {
   public:
    Held() = default;
    explicit Held(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Held(Held&&) = default;
    Held& operator=(Held&&) = default;
    ~Held() {
      if (slot_) slot_->try_receive([](boost::system::error_code) {});
    }
    bool held() const { return slot_ != nullptr; }

   private:
    std::shared_ptr<Slot> slot_;
  };

  // Not held when the wait was cancelled.
  boost::asio::awaitable<Held> acquire() {
    auto [ec] = co_await slot_->async_send(boost::system::error_code{},
                                           boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return Held{};
    co_return Held{slot_};
  }

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace pellix::node::browser_ctrl
