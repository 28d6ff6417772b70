#include "src/node/tools/pinned_get.hpp"

#include <gtest/gtest.h>

#include "tests/node/tools/raw_listener.hpp"

namespace pellix::tools {
namespace {

namespace ip = boost::asio::ip;

// The checked addresses hold even for an address literal: the connection goes
// where the guard looked, never where the URL's text points on its own.
TEST(PinnedGet, ConnectsOnlyToTheCheckedAddresses) {
  RawListener named;
  RawListener checked("127.0.0.2", [](int fd) {
    if (!RawListener::read_head(fd)) return;
    const std::string reply = "HTTP/1.1 204 No Content\r\n\r\n";
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    RawListener::drain(fd);
  }, named.port());
  PinnedGetRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(named.port()) + "/";
  req.host = "127.0.0.1";
  req.addresses = {ip::make_address("127.0.0.2")};
  const PinnedGetReply reply = pinned_get(req);
  EXPECT_EQ(reply.end, PinnedGetReply::End::Complete) << reply.error;
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(named.connections(), 0);
  EXPECT_EQ(checked.connections(), 1);
}

TEST(PinnedGet, SchemesOtherThanHttpAreNotSpoken) {
  PinnedGetRequest req;
  req.url = "gopher://a.test:70/";
  req.host = "a.test";
  req.addresses = {ip::make_address("127.0.0.1")};
  const PinnedGetReply reply = pinned_get(req);
  EXPECT_NE(reply.end, PinnedGetReply::End::Complete);
}

}  // namespace
}  // namespace pellix::tools
