#include "src/net/io_loops.hpp"

namespace pellix::net {

IoLoops::IoLoops(unsigned loops) {
  for (unsigned i = 0; i < (loops == 0 ? 1 : loops); ++i) {
    auto loop = std::make_unique<Loop>();
    loop->thread = std::thread([io = &loop->io] { io->run(); });
    loops_.push_back(std::move(loop));
  }
}

IoLoops::~IoLoops() { stop(); }

std::vector<boost::asio::io_context*> IoLoops::all() {
  std::vector<boost::asio::io_context*> out;
  for (auto& l : loops_) out.push_back(&l->io);
  return out;
}

void IoLoops::stop() {
  for (auto& l : loops_) {
    l->guard.reset();
    l->io.stop();
  }
  for (auto& l : loops_) {
    if (l->thread.joinable()) l->thread.join();
  }
}

}  // namespace pellix::net
