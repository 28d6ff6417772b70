/*
 * Checks how the router picks a handler for a method and path. Each registered handler only writes
 * its own number through a pointer, so a test learns which route won by running the matched
 * handler and reading that number. The fixture holds overlapping prefixes and a fallback, while
 * the last tests build bare routers to see the 404 and replacement rules.
 */
#include "src/net/router.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace pellix::net {
namespace {

RouteHandler tagged(int* hit, int tag) {
  return [hit, tag](const ServerRequest&, HttpResponder&) -> boost::asio::awaitable<void> {
    *hit = tag;
    co_return;
  };
}

class RouterTest : public ::testing::Test {
 protected:
  // The short "/api/" prefix goes in before "/api/v2/", so a router that took the first match
  // would answer 1 for "/api/v2/things" and fail the table.
  void SetUp() override {
    router.add("/api/{*rest}", {}, tagged(&hit, 1));
    router.add("/healthz", {"GET", "HEAD"}, tagged(&hit, 2));
    router.add("/llm/{*rest}", {}, tagged(&hit, 3));
    router.add("/api/v2/{*rest}", {}, tagged(&hit, 4));
    router.set_fallback(tagged(&hit, 9));
  }
  // Returns the number of the handler that ran, or the negated status when nothing matched: a 405
  // comes back as -405 and cannot be mistaken for a route number.
  int route_of(std::string_view method, std::string_view path, std::string* rest = nullptr) {
    auto m = router.match(method, path);
    if (!m.handler) return -m.status;
    // Cleared so that a handler that never runs shows as 0 instead of the previous case's number.
    hit = 0;
    ServerRequest req;
    struct Null : HttpResponder {
      boost::asio::awaitable<Status> send(int, HttpHeaders, std::string) override { co_return Status{}; }
      boost::asio::awaitable<Status> start(int, HttpHeaders) override { co_return Status{}; }
      boost::asio::awaitable<Status> write(std::string_view) override { co_return Status{}; }
      boost::asio::awaitable<Status> finish() override { co_return Status{}; }
      void abort() override {}
      bool started() const override { return false; }
    } null;
    // The coroutine body runs on first resume; poll it once by hand through a tiny io_context.
    boost::asio::io_context io;
    boost::asio::co_spawn(io, (*m.handler)(req, null), [](std::exception_ptr) {});
    io.run();
    if (rest) *rest = m.rest;
    return hit;
  }
  Router router;
  int hit = 0;
};

TEST_F(RouterTest, MatchesExactPathsPrefixesAndFallback) {
  struct Case {
    const char* method;
    const char* path;
    int route;
    const char* rest;
  } cases[] = {
      {"GET", "/api/x", 1, "x"},
      {"POST", "/api/v1/auth/login", 1, "v1/auth/login"},
      {"GET", "/api/v2/things", 4, "things"},  // longest prefix wins
      {"GET", "/api/v2/", 1, "v2/"},           // the longer prefix needs a non-empty rest
      {"GET", "/api/", 9, ""},                 // empty remainder: fallback
      {"GET", "/api", 9, ""},
      {"GET", "/llm/", 9, ""},
      {"GET", "/llm/chat/completions", 3, "chat/completions"},
      {"GET", "/healthz", 2, ""},
      {"HEAD", "/healthz", 2, ""},
      {"GET", "/healthz/", 9, ""},
      {"GET", "/", 9, ""},
      {"GET", "", 9, ""},
      {"DELETE", "/apix", 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::string rest;
    EXPECT_EQ(route_of(c.method, c.path, &rest), c.route);
    EXPECT_EQ(rest, c.rest);
  }
}

// The fixture has a fallback, yet a known path with a wrong method must yield 405 and not reach
// it.
TEST_F(RouterTest, WrongMethodGives405WithAllow) {
  auto m = router.match("POST", "/healthz");
  EXPECT_EQ(m.handler, nullptr);
  EXPECT_EQ(m.status, 405);
  EXPECT_EQ(m.allow, "GET,HEAD");
}

TEST(RouterNoFallback, UnknownPathGives404) {
  Router r;
  r.add("/a", {}, [](const ServerRequest&, HttpResponder&) -> boost::asio::awaitable<void> { co_return; });
  EXPECT_EQ(r.match("GET", "/b").status, 404);
  EXPECT_EQ(r.match("GET", "/a/").status, 404);
  EXPECT_NE(r.match("GET", "/a").handler, nullptr);
}

// Adding the same pattern again drops the old method list instead of merging it, so GET is refused
// afterwards.
TEST(RouterNoFallback, LaterRouteReplacesEarlier) {
  Router r;
  int hit = 0;
  r.add("/a", {"GET"}, tagged(&hit, 1));
  r.add("/a", {"POST"}, tagged(&hit, 2));
  EXPECT_EQ(r.match("GET", "/a").status, 405);
  EXPECT_NE(r.match("POST", "/a").handler, nullptr);
}

}  // namespace
}  // namespace pellix::net
