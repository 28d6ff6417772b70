// IoThreads: an io_context run by N threads until stop().
// Thread-safety: stop() once from the owning thread (the destructor calls it),
// never from one of its own threads.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace pellix::net {

class IoThreads {
 public:
  explicit IoThreads(unsigned threads = 1);
  ~IoThreads();
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  boost::asio::io_context& io() { return io_; }
  // Stops the context (handlers not yet run are dropped) and joins the threads.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace pellix::net
