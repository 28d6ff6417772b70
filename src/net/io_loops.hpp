// IoLoops: N io_contexts, each run by one thread of its own until stop().
// A connection placed on one loop has all its work (its reads, its handler,
// its upstream calls) on that one thread: no hand-over between threads per
// step, and per-context services (the client's connection pool) are per thread.
// Thread-safety: stop() once from the owning thread (the destructor calls it),
// never from one of its own threads.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace pellix::net {

class IoLoops {
 public:
  explicit IoLoops(unsigned loops = 1);
  ~IoLoops();
  IoLoops(const IoLoops&) = delete;
  IoLoops& operator=(const IoLoops&) = delete;

  std::size_t size() const { return loops_.size(); }
  boost::asio::io_context& at(std::size_t i) { return loops_[i]->io; }
  std::vector<boost::asio::io_context*> all();
  // Stops every context (handlers not yet run are dropped) and joins the threads.
  void stop();

 private:
  struct Loop {
    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace pellix::net
