// AgentServerProcess: the fake agent-session server in a child process
// (agent_server_program.cpp), for the faults only a real process shows: killed
// with SIGKILL, frozen with SIGSTOP and thawed, started again on the same port.
// Replies are scripted before listen(); frames can be pushed; everything the
// server saw comes back as event lines (see the program for their form).
//
// Thread-safety: every member may be called from any thread; commands are
// serialised. A frozen process answers no command: one sent then fails after
// the command time limit.
// Lifetime: the destructor kills and reaps the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/base/json.hpp"
#include "tests/support/recorder.hpp"

namespace pellix::testing {

class AgentServerProcess {
 public:
  explicit AgentServerProcess(std::string program);
  ~AgentServerProcess();
  AgentServerProcess(const AgentServerProcess&) = delete;
  AgentServerProcess& operator=(const AgentServerProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Inbound frames of `kind` are answered with `frames`.
  bool reply(const std::string& kind, const std::vector<std::string>& frames);
  // Queues the answer to the next llm_req (link or HTTP bypass): llm_delta and
  // llm_done carrying `text`. The last one queued answers every later llm_req.
  bool model_reply(const std::string& text, std::uint64_t tokens = 10);
  // Queues an llm_req that stays unanswered.
  bool model_silence();
  // HTTP requests whose target starts with `target` and whose body holds
  // `body_part` are never answered.
  bool hold(const std::string& target, const std::string& body_part = {});
  // Starts serving; the port, or 0 when it could not.
  std::uint16_t listen(std::uint16_t port = 0);
  std::uint16_t port() const { return port_; }
  std::string url() const;

  bool push(const std::string& frame);
  // A message of exactly `size` bytes: `head`, then "x"s, then `tail` (made by the program, not piped).
  bool push_filled(const std::string& head, std::size_t size, const std::string& tail = {});
  bool close(int code = 1000);
  bool drop();

  void kill();    // SIGKILL, reaped; the events seen so far stay readable
  void freeze();  // SIGSTOP
  void thaw();    // SIGCONT

  // What the server saw, in order.
  std::vector<Json> events() const { return events_.all(); }
  // Inbound text frames, of every connection (0) or of one.
  std::vector<std::string> texts_in(int connection = 0) const;
  // {"method","target","body"} of every HTTP request, the upgrades included.
  std::vector<Json> http_requests() const;
  bool wait_for(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limit) const {
    return events_.wait_until(pred, limit);
  }
  // True once `n` events satisfy `pred`.
  bool wait_for_count(const std::function<bool(const Json&)>& pred, std::size_t n,
                      std::chrono::milliseconds limit) const;
  // The first inbound text frame that starts with `prefix` (its connection in `connection`).
  bool wait_for_text(const std::string& prefix, std::chrono::milliseconds limit, int* connection = nullptr) const;

 private:
  Json command(Json cmd);
  void read_output();

  pid_t pid_ = -1;
  int in_fd_ = -1;   // the program's standard input
  int out_fd_ = -1;  // its standard output and error
  std::uint16_t port_ = 0;
  std::mutex command_mu_;
  std::uint64_t sent_ = 0;
  Recorder<Json> acks_;
  Recorder<Json> events_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace pellix::testing
