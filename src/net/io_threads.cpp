#include "src/net/io_threads.hpp"

namespace pellix::net {

IoThreads::IoThreads(unsigned threads) : io_(static_cast<int>(threads == 0 ? 1 : threads)), guard_(io_.get_executor()) {
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

IoThreads::~IoThreads() { stop(); }

void IoThreads::stop() {
  if (threads_.empty()) return;
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

}  // namespace pellix::net
