#include "src/node/cloud/frame_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace pellix::node {
namespace {

namespace asio = boost::asio;

TEST(FrameQueue, ManyProducersKeepTheirOrder) {
  asio::io_context io;
  auto q = FrameQueue::create(io.get_executor());
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([q, p] {
      FrameSender s(q);
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(s.send(std::to_string(p) + ":" + std::to_string(i)));
    });
  }
  auto got = asio::co_spawn(
      io,
      [q]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        while (out.size() < kProducers * kEach) out.push_back(*co_await q->next());
        co_return out;
      },
      asio::use_future);
  io.run();
  for (auto& t : producers) t.join();
  std::vector<int> next(kProducers, 0);
  for (const std::string& f : got.get()) {
    const int p = std::stoi(f.substr(0, f.find(':')));
    EXPECT_EQ(f, std::to_string(p) + ":" + std::to_string(next[p]++));
  }
  for (int n : next) EXPECT_EQ(n, kEach);
}

TEST(FrameQueue, ClosedQueueDropsAndEndsTheConsumer) {
  asio::io_context io;
  auto q = FrameQueue::create(io.get_executor());
  EXPECT_TRUE(q->push("a"));
  q->close();
  EXPECT_FALSE(q->push("b"));
  EXPECT_FALSE(q->has_frames());
  EXPECT_FALSE(q->try_pop());
  auto got = asio::co_spawn(io, q->next(), asio::use_future);
  io.run();
  EXPECT_FALSE(got.get().has_value());
  EXPECT_FALSE(FrameSender().send("x"));
}

TEST(UplinkSlot, PutCopyClear) {
  asio::io_context io;
  auto q = FrameQueue::create(io.get_executor());
  UplinkSlot slot;
  EXPECT_FALSE(slot.copy());
  slot.put(FrameSender(q));
  ASSERT_TRUE(slot.copy());
  EXPECT_TRUE(slot.copy()->send("f"));
  slot.clear();
  EXPECT_FALSE(slot.copy());
  EXPECT_EQ(q->try_pop(), "f");
}

}  // namespace
}  // namespace pellix::node
