// The fake agent-session server as a program of its own, so that a test can
// kill it for real (SIGKILL), freeze it (SIGSTOP/SIGCONT) and start it again
// on the same port. Driven by AgentServerProcess (agent_server_process.hpp).
//
// Standard input: one JSON command per line, each answered on standard output
// by {"ev":"ack","n":<count>,"ok":<bool>,...}:
//   {"cmd":"reply","kind":K,"frames":[...]}  inbound frames of kind K are answered with these frames
//   {"cmd":"llm","text":T,"tokens":N}        queues a model reply: the next llm_req, by the link or
//                                            by the HTTP bypass, gets llm_delta and llm_done with T;
//                                            without "text" that llm_req stays unanswered. The last
//                                            entry answers every later llm_req too.
//   {"cmd":"hold","target":P,"body":B}       HTTP requests whose target starts with P and whose body
//                                            holds B are never answered
//   {"cmd":"listen","port":N}                starts serving on 127.0.0.1:N (0: a free port); ack "port"
//   {"cmd":"push","frame":F} / {"cmd":"close","code":C} / {"cmd":"drop"}
//   {"cmd":"push_filled","head":H,"size":N,"tail":T}  pushes H, "x"s and T: N bytes in all
// Standard output, besides the acks, one line per thing the server saw:
//   {"ev":"open"|"in"|"binary"|"ping"|"pong"|"close"|"end","conn":N,"text":...,"code":C}
//   {"ev":"http","method":M,"target":T,"body":B}
// End of input ends the program at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/json.hpp"
#include "tests/support/fake_agent_server.hpp"

namespace {

using pellix::Json;
using pellix::testing::FakeAgentServer;
using pellix::testing::FakeReply;
using pellix::testing::WsRecord;
using namespace std::chrono_literals;

std::mutex out_mu;

void emit(const Json& line) {
  std::string text = pellix::dump_json(line) + "\n";
  std::lock_guard lock(out_mu);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct ModelReply {
  std::optional<std::string> text;  // none: leave the request unanswered
  std::uint64_t tokens = 0;
};

struct Hold {
  std::string target, body;
};

// What the commands set up; read by the server's threads.
class Rules {
 public:
  void add_reply(std::string kind, std::vector<std::string> frames) {
    std::lock_guard lock(mu_);
    replies_.emplace_back(std::move(kind), std::move(frames));
  }
  std::vector<std::string> replies_to(std::string_view kind) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [k, frames] : replies_) {
      if (k == kind) out.insert(out.end(), frames.begin(), frames.end());
    }
    return out;
  }
  void add_model_reply(ModelReply r) {
    std::lock_guard lock(mu_);
    model_.push_back(std::move(r));
  }
  // The frames answering one llm_req with this id; empty when it stays unanswered.
  std::vector<std::string> answer_model(const std::string& id) {
    ModelReply r;
    {
      std::lock_guard lock(mu_);
      if (model_.empty()) return {};
      r = model_.front();
      if (model_.size() > 1) model_.pop_front();
    }
    if (!r.text) return {};
    return {pellix::dump_json(Json{{"llm_delta", {{"id", id}, {"text", *r.text}}}}),
            pellix::dump_json(Json{{"llm_done", {{"id", id}, {"text", *r.text}, {"tokens", r.tokens}}}})};
  }
  void add_hold(Hold h) {
    std::lock_guard lock(mu_);
    holds_.push_back(std::move(h));
  }
  bool held(const pellix::net::ServerRequest& req) const {
    std::lock_guard lock(mu_);
    for (const auto& h : holds_) {
      if (req.target.starts_with(h.target) && req.body.find(h.body) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::vector<std::string>>> replies_;
  std::deque<ModelReply> model_;
  std::vector<Hold> holds_;
};

FakeReply ok_reply() { return FakeReply{200, {{"Content-Type", "application/json"}}, "{}"}; }

std::string frame_kind(const Json& frame) {
  if (!frame.is_object() || frame.empty()) return {};
  return frame.begin().key();
}

std::string llm_req_id(const Json& frame) {
  if (frame_kind(frame) != "llm_req") return {};
  return pellix::json_string_or(frame["llm_req"], "id");
}

const char* event_name(WsRecord::Kind kind) {
  switch (kind) {
    case WsRecord::Kind::Open: return "open";
    case WsRecord::Kind::Text: return "in";
    case WsRecord::Kind::Binary: return "binary";
    case WsRecord::Kind::Ping: return "ping";
    case WsRecord::Kind::Pong: return "pong";
    case WsRecord::Kind::Close: return "close";
    case WsRecord::Kind::End: return "end";
  }
  return "?";
}

// Writes out what the server records, as it records it.
class Reporter {
 public:
  explicit Reporter(const FakeAgentServer& server) : server_(server) {
    ws_ = std::thread([this] { pump_ws(); });
    http_ = std::thread([this] { pump_http(); });
  }
  ~Reporter() {
    stop_ = true;
    ws_.join();
    http_.join();
  }

 private:
  void pump_ws() {
    std::size_t seen = 0;
    while (!stop_) {
      server_.ws_log().wait_for(seen + 1, 100ms);
      for (const auto& r : server_.ws_log().since(seen)) {
        ++seen;
        if (r.dir != WsRecord::Dir::In) continue;  // the test knows what it pushed
        Json line{{"ev", event_name(r.kind)}, {"conn", r.connection}};
        if (!r.data.empty()) line["text"] = r.data;
        if (r.close_code) line["code"] = *r.close_code;
        emit(line);
      }
    }
  }
  void pump_http() {
    std::size_t seen = 0;
    while (!stop_) {
      server_.request_log().wait_for(seen + 1, 100ms);
      for (const auto& r : server_.request_log().since(seen)) {
        ++seen;
        emit(Json{{"ev", "http"}, {"method", r.method}, {"target", r.target}, {"body", r.body}});
      }
    }
  }

  const FakeAgentServer& server_;
  std::atomic<bool> stop_{false};
  std::thread ws_, http_;
};

struct Program {
  Rules rules;
  std::unique_ptr<FakeAgentServer> server;
  std::unique_ptr<Reporter> reporter;

  void listen(std::uint16_t port) {
    pellix::testing::FakeServerOptions options;
    options.port = port;
    options.body_limit = 64u << 20;
    server = std::make_unique<FakeAgentServer>(options);
    server->set_script([this](const std::string& text) {
      auto frame = pellix::parse_json(text);
      if (!frame.ok()) return std::vector<std::string>{};
      if (const std::string id = llm_req_id(*frame); !id.empty()) return rules.answer_model(id);
      return rules.replies_to(frame_kind(*frame));
    });
    // The model bypass is taken; its answer comes over the link like the link's own llm_req.
    server->on("/node/llm", [this](const pellix::net::ServerRequest& req) {
      auto frame = pellix::parse_json(req.body);
      if (frame.ok()) {
        for (auto& f : rules.answer_model(llm_req_id(*frame))) server->push(std::move(f));
      }
      return ok_reply();
    });
    server->on_raw("/{*rest}", [this](const pellix::net::ServerRequest& req,
                                      pellix::net::HttpResponder& out) -> boost::asio::awaitable<void> {
      if (rules.held(req)) {
        // Held until the program ends; the client gives up on its own.
        boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(24));
        co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return;
      }
      co_await pellix::testing::send_fake_reply(ok_reply(), out);
    });
    reporter = std::make_unique<Reporter>(*server);
  }

  Json run(const Json& cmd) {
    const std::string op = pellix::json_string_or(cmd, "cmd");
    if (op == "listen") {
      if (server) return {{"ok", false}};
      listen(cmd.value("port", 0));
      return {{"ok", true}, {"port", server->port()}};
    }
    if (op == "reply") {
      rules.add_reply(pellix::json_string_or(cmd, "kind"), cmd.value("frames", std::vector<std::string>{}));
      return {{"ok", true}};
    }
    if (op == "llm") {
      ModelReply r;
      if (cmd.contains("text") && cmd["text"].is_string()) r.text = cmd["text"].get<std::string>();
      r.tokens = cmd.value("tokens", std::uint64_t{0});
      rules.add_model_reply(std::move(r));
      return {{"ok", true}};
    }
    if (op == "hold") {
      rules.add_hold({pellix::json_string_or(cmd, "target"), pellix::json_string_or(cmd, "body")});
      return {{"ok", true}};
    }
    if (!server) return {{"ok", false}};
    if (op == "push") return {{"ok", server->push(pellix::json_string_or(cmd, "frame"))}};
    if (op == "push_filled") {
      std::string head = pellix::json_string_or(cmd, "head"), tail = pellix::json_string_or(cmd, "tail");
      const std::size_t size = cmd.value("size", std::size_t{0});
      if (size < head.size() + tail.size()) return {{"ok", false}};
      return {{"ok", server->push(head + std::string(size - head.size() - tail.size(), 'x') + tail)}};
    }
    if (op == "close") return {{"ok", server->close(cmd.value("code", 1000))}};
    if (op == "drop") return {{"ok", server->drop()}};
    return {{"ok", false}, {"error", "unknown command"}};
  }
};

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  Program program;
  std::uint64_t n = 0;
  for (std::string line; std::getline(std::cin, line);) {
    Json answer;
    if (auto cmd = pellix::parse_json(line); cmd.ok() && cmd->is_object()) {
      answer = program.run(*cmd);
    } else {
      answer = {{"ok", false}, {"error", "not a JSON object"}};
    }
    answer["ev"] = "ack";
    answer["n"] = ++n;
    emit(answer);
  }
  // The test is gone: no orderly shutdown, held requests and all.
  ::_exit(0);
}
