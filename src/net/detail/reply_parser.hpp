// The reply parser of the asynchronous client. Beast's own parser keeps the
// head in a field list (an allocation and a tree insert per field) that the
// client then copied into HttpHeaders; this one fills the HttpHeaders at
// once. Body bytes go straight into the room the reader gave, as Beast's
// buffer_body does: a full room stops the parser with need_buffer.
#pragma once

#include <algorithm>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <span>

#include "src/net/http_types.hpp"

namespace pellix::net::detail {

class ReplyParser final : public boost::beast::http::basic_parser<false> {
 public:
  int status() const { return status_; }
  HttpHeaders& headers() { return headers_; }
  const HttpHeaders& headers() const { return headers_; }

  // Where the next body bytes go, and how much of it is still free.
  void set_room(std::span<char> room) { room_ = room; }
  std::size_t room_left() const { return room_.size(); }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view, int, error_code&) override { status_ = code; }
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override {
    headers_.emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code& ec) override { return put(body, ec); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override { return put(body, ec); }
  void on_finish_impl(error_code&) override {}

  std::size_t put(string_view body, error_code& ec) {
    if (body.empty()) return 0;
    const std::size_t n = std::min(body.size(), room_.size());
    if (n > 0) std::memcpy(room_.data(), body.data(), n);
    room_ = room_.subspan(n);
    if (n < body.size()) ec = boost::beast::http::error::need_buffer;
    return n;
  }

  int status_ = 0;
  HttpHeaders headers_;
  std::span<char> room_;
};

}  // namespace pellix::net::detail
