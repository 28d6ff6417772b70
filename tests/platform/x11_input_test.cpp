#include <signal.h>

#include <gtest/gtest.h>

#include "src/platform/input.hpp"
#include "tests/support/desktop_harness.hpp"

namespace pellix::platform {
namespace {

TEST(X11InputTest, ServerGoneBetweenEventsFailsTheEventNotTheProcess) {
  // SIGPIPE at its default: a write to the dead server's socket would end this process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction before {};
  ::sigaction(SIGPIPE, &dfl, &before);

  pellix::testing::Xvfb xvfb("64x48x24");
  ASSERT_FALSE(xvfb.display().empty());
  auto opened = InputConnection::open(xvfb.display());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InputConnection>>(opened));
  auto& in = *std::get<std::unique_ptr<InputConnection>>(opened);
  EXPECT_TRUE(in.move_pointer(1, 1));
  xvfb.stop();
  EXPECT_FALSE(in.move_pointer(2, 2));
  EXPECT_FALSE(in.key(0x61, true));
  EXPECT_FALSE(in.button(1, true));

  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(X11InputTest, NoServerIsNoDisplay) {
  auto opened = InputConnection::open(":987654");
  ASSERT_TRUE(std::holds_alternative<InputFault>(opened));
  EXPECT_EQ(std::get<InputFault>(opened), InputFault::no_display);
}

}  // namespace
}  // namespace pellix::platform
