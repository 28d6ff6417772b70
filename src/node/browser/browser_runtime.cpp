#include "src/node/browser/browser_runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <thread>

namespace pellix::node::browser {

namespace {

constexpr int kThreads = 2;

struct Runtime {
  boost::asio::io_context io{kThreads};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  Runtime() {
    // A browser that ended mid-write must not end the node by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < kThreads; ++i) std::thread([this] { io.run(); }).detach();
  }
};

}  // namespace

boost::asio::any_io_executor browser_runtime() {
  // Never destroyed: detached threads run it until the process ends.
  static Runtime* runtime = new Runtime();
  return runtime->io.get_executor();
}

}  // namespace pellix::node::browser
