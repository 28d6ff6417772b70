#include "src/node/browser/devtools_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/texts.hpp"

namespace pellix::node::browser {
namespace {

using namespace std::chrono_literals;

// The browser's side of the pipe, played by the test.
class FakeBrowserEnd {
 public:
  FakeBrowserEnd() {
    int to_client[2], from_client[2];
    EXPECT_EQ(::pipe2(to_client, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_client, O_CLOEXEC), 0);
    write_fd_ = to_client[1];
    read_fd_ = from_client[0];
    client = DevToolsClient::start(browser_runtime(), to_client[0], from_client[1], DevToolsLimits{1u << 20, 64});
  }
  ~FakeBrowserEnd() {
    close_writer();
    ::close(read_fd_);
  }

  // The next command the client sent.
  Json next_command() {
    std::string msg;
    char c;
    while (::read(read_fd_, &c, 1) == 1 && c != '\0') msg.push_back(c);
    return parse_json(msg).value_or(Json());
  }
  void write(std::string_view text, bool terminate = true) {
    std::string out(text);
    if (terminate) out.push_back('\0');
    std::size_t off = 0;
    while (off < out.size()) {
      ssize_t n = ::write(write_fd_, out.data() + off, out.size() - off);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  void close_writer() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }

  std::future<Result<Json>> call(std::string method, std::chrono::milliseconds limit = 5s) {
    auto c = client;
    return std::async(std::launch::async, [c, method, limit] {
      return run_on_browser_runtime(c->call(method, Json::object(), "", limit), "crashed");
    });
  }

  std::shared_ptr<DevToolsClient> client;

 private:
  int write_fd_ = -1;
  int read_fd_ = -1;
};

TEST(DevToolsClientTest, RepliesOutOfOrderReachTheirCallers) {
  FakeBrowserEnd end;
  auto first = end.call("A.one");
  const Json a = end.next_command();
  auto second = end.call("B.two");
  const Json b = end.next_command();
  EXPECT_EQ(a["method"], "A.one");
  EXPECT_EQ(b["method"], "B.two");
  end.write(dump_json(Json{{"id", b["id"]}, {"result", {{"which", "two"}}}}));
  end.write(dump_json(Json{{"method", "Some.event"}, {"params", Json::object()}}));
  end.write(dump_json(Json{{"id", a["id"]}, {"error", {{"code", -32000}, {"message", "nope"}}}}));
  auto r2 = second.get();
  ASSERT_TRUE(r2.ok()) << r2.error();
  EXPECT_EQ((*r2)["which"], "two");
  auto r1 = first.get();
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error(), "浏览器报错（-32000）: nope");
}

TEST(DevToolsClientTest, EventsReachSubscribersWithTheirSession) {
  FakeBrowserEnd end;
  std::promise<DevToolsEvent> got;
  end.client->subscribe([&got, once = std::make_shared<std::once_flag>()](const DevToolsEvent& ev) {
    if (ev.method == "Page.loadEventFired") std::call_once(*once, [&] { got.set_value(ev); });
  });
  end.write(R"({"method":"Page.loadEventFired","sessionId":"S1","params":{"timestamp":1}})");
  auto fut = got.get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  const DevToolsEvent ev = fut.get();
  EXPECT_EQ(ev.session, "S1");
  EXPECT_EQ(ev.params["timestamp"], 1);
}

TEST(DevToolsClientTest, AClosedPipeFailsWhatIsPendingAndLaterCalls) {
  FakeBrowserEnd end;
  auto pending = end.call("Slow.call");
  (void)end.next_command();
  end.close_writer();
  auto r = pending.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), texts::kConnectionClosed);
  EXPECT_TRUE(end.client->closed());
  auto later = end.call("Later.call").get();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), texts::kConnectionClosed);
}

TEST(DevToolsClientTest, AnUnansweredCallEndsAtItsLimit) {
  FakeBrowserEnd end;
  auto r = end.call("Never.answered", 100ms).get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "浏览器没按时应答 Never.answered");
  EXPECT_FALSE(end.client->closed());
}

TEST(DevToolsClientTest, HostileMessagesEndTheConnectionNotTheProcess) {
  struct Case {
    const char* name;
    std::string text;
    bool terminate;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string big = R"({"method":"X","params":{"s":")" + std::string(2u << 20, 'a') + "\"}}";
  const Case cases[] = {
      {"100 000 deep", deep, true},
      {"over the size cap", big, true},
      {"over the size cap, never terminated", std::string(3u << 20, 'a'), false},
      {"not JSON", "{{{", true},
      {"not an object", "[1,2]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowserEnd end;
    auto pending = end.call("Any.call");
    (void)end.next_command();
    end.write(c.text, c.terminate);
    auto r = pending.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), texts::kMessageRefused);
    EXPECT_TRUE(end.client->closed());
  }
}

}  // namespace
}  // namespace pellix::node::browser
