#include "src/platform/drain_pipe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace pellix::platform {
namespace {

using namespace std::chrono_literals;
using Rx = OneShotReceiver<std::string>;

struct TestPipe {
  int read = -1, write = -1;
  TestPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~TestPipe() { close_write(); }  // the read end belongs to the drain thread
};

Rx start(int fd) {
  auto r = start_drain_pipe(fd);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// The one message, or "<no message>" when none came in time.
std::string message_of(Rx& rx) {
  auto got = rx.receive_for(std::chrono::seconds(10));
  return got.outcome == Rx::Outcome::message ? *got.value : "<no message>";
}

TEST(DrainPipeTest, SendsEverythingAsOneMessageThenCloses) {
  TestPipe p;
  Rx rx = start(p.read);
  std::string sent(100000, 'x');
  for (std::size_t i = 0; i < sent.size(); i += 7) sent[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    for (std::size_t off = 0; off < sent.size();) {
      ssize_t n = ::write(p.write, sent.data() + off, std::min<std::size_t>(3000, sent.size() - off));
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    p.close_write();
  });
  EXPECT_EQ(message_of(rx), sent);
  writer.join();
  EXPECT_EQ(rx.receive_for(0ms).outcome, Rx::Outcome::closed);
}

TEST(DrainPipeTest, AWriterOfNothingGivesOneEmptyMessage) {
  TestPipe p;
  Rx rx = start(p.read);
  p.close_write();
  EXPECT_EQ(message_of(rx), "");
}

TEST(DrainPipeTest, TheReceiverWaitsWithItsOwnDeadline) {
  TestPipe p;
  Rx rx = start(p.read);
  ASSERT_EQ(::write(p.write, "host\n", 5), 5);
  EXPECT_EQ(rx.receive_for(20ms).outcome, Rx::Outcome::timeout);
  p.close_write();
  EXPECT_EQ(message_of(rx), "host\n");
}

TEST(DrainPipeTest, AGoneReceiverStillLetsThePipeBeClosed) {
  TestPipe p;
  int fd = p.read;
  { Rx rx = start(fd); }
  ASSERT_EQ(::write(p.write, "late", 4), 4);
  p.close_write();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (::fcntl(fd, F_GETFD) != -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(DrainPipeTest, AReadErrorEndsTheReadingWithWhatWasRead) {
  int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read() fails with EISDIR
  ASSERT_GE(dir, 0);
  Rx rx = start(dir);
  EXPECT_EQ(message_of(rx), "");
}

TEST(OneShotChannelTest, EndsSeeEachOthersDeparture) {
  {
    auto [tx, rx] = make_one_shot_channel<std::string>();
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.receive_for(1s).outcome, Rx::Outcome::closed);
  }
  {
    auto [tx, rx] = make_one_shot_channel<std::string>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("lost"));
  }
  {
    auto [tx, rx] = make_one_shot_channel<std::string>();
    EXPECT_TRUE(tx.send("one"));
    EXPECT_FALSE(tx.send("two"));
    EXPECT_EQ(*rx.receive_for(0ms).value, "one");
  }
}

}  // namespace
}  // namespace pellix::platform
