#include "src/proxy/upstream_call.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <stop_token>
#include <thread>

namespace pellix::proxy {

namespace asio = boost::asio;

namespace {

struct Piece {
  enum class Kind { Head, Chunk, End } kind = Kind::End;
  net::HttpHead head;
  std::string data;
  Status end;
};

using PieceChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Piece)>;

// Few pieces in flight: enough to keep both sides busy, little memory per stream.
constexpr std::size_t kQueuedPieces = 8;

// Runs on the request thread. False when the coroutine no longer takes pieces.
bool push(PieceChannel& ch, Piece piece) {
  try {
    ch.async_send(boost::system::error_code{}, std::move(piece), asio::use_future).get();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

asio::awaitable<Status> call_upstream(const net::HttpClient& client, net::HttpClientRequest req, UpstreamSink sink) {
  // A server stop cancels this coroutine; the request thread must still be
  // drained and joined before the frame goes away, so cancellation is handled here.
  const bool threw_if_cancelled = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);

  auto ch = std::make_shared<PieceChannel>(co_await asio::this_coro::executor, kQueuedPieces);
  std::stop_source stop;
  std::thread worker([ch, client, req = std::move(req), token = stop.get_token()] {
    net::HttpStreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
      Piece p;
      p.kind = Piece::Kind::Head;
      p.head = head;
      return push(*ch, std::move(p));
    };
    handlers.on_chunk = [&](std::string_view data) {
      Piece p;
      p.kind = Piece::Kind::Chunk;
      p.data.assign(data);
      return push(*ch, std::move(p));
    };
    Piece end;
    end.end = client.stream(req, handlers, token);
    push(*ch, std::move(end));
  });

  bool sinking = true;
  Status result;
  for (;;) {
    auto [ec, piece] = co_await ch->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      stop.request_stop();
      sinking = false;
      co_await asio::this_coro::reset_cancellation_state();
      continue;
    }
    if (piece.kind == Piece::Kind::End) {
      result = std::move(piece.end);
      break;
    }
    if (!sinking) continue;
    bool go_on = false;
    try {
      if (piece.kind == Piece::Kind::Head) {
        go_on = sink.on_head ? co_await sink.on_head(std::move(piece.head)) : true;
      } else {
        go_on = sink.on_chunk ? co_await sink.on_chunk(std::move(piece.data)) : true;
      }
    } catch (...) {
      go_on = false;
    }
    if (!go_on) {
      sinking = false;
      stop.request_stop();
    }
  }
  worker.join();  // it has sent its last piece and only returns now
  co_await asio::this_coro::throw_if_cancelled(threw_if_cancelled);
  if (!sinking && stop.stop_requested()) co_return Status{};
  co_return result;
}

}  // namespace pellix::proxy
