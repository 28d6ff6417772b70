/*
 * Sends the caller's bytes over a fresh plain TCP connection and parses one response, blocking
 * until it is complete; a read or parse error gives status 0, while a failed connect or write
 * throws.
 */
#include "tests/support/raw_http.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace pellix::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;

RawReply raw_request(std::uint16_t port, const std::string& bytes, bool head) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(sock, asio::buffer(bytes));
  boost::beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  // 64 MiB; a body over the limit ends in an error and so in status 0.
  parser.body_limit(64u << 20);
  // A reply to HEAD may announce a Content-Length without sending a body; the read would otherwise
  // wait for it.
  parser.skip(head);
  boost::system::error_code ec;
  http::read(sock, buf, parser, ec);
  RawReply r;
  if (ec) return r;
  auto msg = parser.release();
  r.status = msg.result_int();
  r.headers = msg.base();
  r.body = msg.body();
  return r;
}

}  // namespace pellix::testing
