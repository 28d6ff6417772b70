// Writes and reads tried at once on a plain socket before falling back to
// the asynchronous form. A loopback peer nearly always has room for a write
// and the bytes a parser still needs are often already buffered: done
// synchronously, such a step costs one system call, where an asynchronous
// one costs its call plus a posted completion and a reactor poll before it.
//
// The socket must be in non-blocking mode (make_ready_io), so that a step
// that cannot finish now reports would_block instead of waiting. TLS streams
// take the asynchronous form only.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <type_traits>

namespace pellix::net::detail {

inline void make_ready_io(boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ignored;
  s.non_blocking(true, ignored);
}

inline bool would_block(const boost::system::error_code& ec) {
  return ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
}

// The plain socket under `stream`, or nullptr for a stream with a layer of
// its own (TLS), whose bytes must not be written around it.
template <class Stream>
boost::asio::ip::tcp::socket* plain_socket(Stream& stream) {
  if constexpr (std::is_same_v<Stream, boost::asio::ip::tcp::socket>) {
    return &stream;
  } else if constexpr (std::is_same_v<Stream, boost::beast::tcp_stream>) {
    return &stream.socket();
  } else {
    return nullptr;
  }
}

// All of `buffers` to `stream`.
template <class Stream, class Buffers>
boost::asio::awaitable<boost::system::error_code> write_all(Stream& stream, const Buffers& buffers) {
  boost::beast::buffers_suffix<Buffers> rest(buffers);
  if (auto* sock = plain_socket(stream)) {
    boost::system::error_code ec;
    rest.consume(boost::asio::write(*sock, buffers, ec));
    if (!would_block(ec)) co_return ec;
  }
  auto [e, m] = co_await boost::asio::async_write(stream, rest, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return e;
}

// The rest of a serialized message (or of its head only, when `head_only`).
template <class Stream, bool isRequest, class Body, class Fields>
boost::asio::awaitable<boost::system::error_code> write_message(
    Stream& stream, boost::beast::http::serializer<isRequest, Body, Fields>& sr, bool head_only = false) {
  namespace http = boost::beast::http;
  using boost::asio::as_tuple;
  using boost::asio::use_awaitable;
  if (auto* sock = plain_socket(stream)) {
    boost::system::error_code ec;
    if (head_only) {
      http::write_header(*sock, sr, ec);
    } else {
      http::write(*sock, sr, ec);
    }
    if (!would_block(ec)) co_return ec;
  }
  if (head_only) {
    auto [e, n] = co_await http::async_write_header(stream, sr, as_tuple(use_awaitable));
    co_return e;
  }
  auto [e, n] = co_await http::async_write(stream, sr, as_tuple(use_awaitable));
  co_return e;
}

// One parser step from what `buffer` holds, reading more only when the socket
// has it now: the bytes parsed, and would_block in `ec` when the parser needs
// bytes that have not come yet (what was parsed before stays parsed). Streams
// with a layer of their own parse nothing here and report would_block.
template <class Stream, class Buffer, bool isRequest>
std::size_t read_some_ready(Stream& stream, Buffer& buffer, boost::beast::http::basic_parser<isRequest>& parser,
                            boost::system::error_code& ec) {
  ec = boost::asio::error::would_block;
  if (auto* sock = plain_socket(stream)) return boost::beast::http::read_some(*sock, buffer, parser, ec);
  return 0;
}

}  // namespace pellix::net::detail
