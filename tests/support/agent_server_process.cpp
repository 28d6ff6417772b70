#include "tests/support/agent_server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

extern char** environ;

namespace pellix::testing {

using namespace std::chrono_literals;

AgentServerProcess::AgentServerProcess(std::string program) {
  int in[2], out[2];
  // Close-on-exec: no other child of the test may keep the program's pipes open.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);  // sanitizer reports show up in the test's output
  char* argv[] = {program.data(), nullptr};
  if (::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  reader_ = std::thread([this] { read_output(); });
}

AgentServerProcess::~AgentServerProcess() {
  kill();
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (in_fd_ >= 0) ::close(in_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

void AgentServerProcess::read_output() {
  std::string pending;
  char buf[65536];
  while (!stop_) {
    pollfd p{out_fd_, POLLIN, 0};
    // A bounded poll: a process of the node forked meanwhile may hold the write end past our child's end.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      const std::string_view line(pending.data() + start, nl - start);
      start = nl + 1;
      auto parsed = parse_json(line);
      if (!parsed.ok() || !parsed->is_object()) {
        std::cerr << "[agent server] " << line << "\n";
        continue;
      }
      if (json_string_or(*parsed, "ev") == "ack") {
        acks_.add(std::move(*parsed));
      } else {
        events_.add(std::move(*parsed));
      }
    }
    pending.erase(0, start);
  }
}

Json AgentServerProcess::command(Json cmd) {
  std::lock_guard lock(command_mu_);
  if (pid_ <= 0 || in_fd_ < 0) return Json{{"ok", false}};
  const std::string line = dump_json(cmd) + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(in_fd_, line.data() + done, line.size() - done);
    if (n <= 0) return Json{{"ok", false}};
    done += static_cast<std::size_t>(n);
  }
  const std::uint64_t n = ++sent_;
  // Big frames take a moment to parse in a sanitizer build.
  if (!acks_.wait_for(n, 30s)) return Json{{"ok", false}};
  for (const Json& a : acks_.all()) {
    if (a.value("n", std::uint64_t{0}) == n) return a;
  }
  return Json{{"ok", false}};
}

bool AgentServerProcess::reply(const std::string& kind, const std::vector<std::string>& frames) {
  return command({{"cmd", "reply"}, {"kind", kind}, {"frames", frames}}).value("ok", false);
}

bool AgentServerProcess::model_reply(const std::string& text, std::uint64_t tokens) {
  return command({{"cmd", "llm"}, {"text", text}, {"tokens", tokens}}).value("ok", false);
}

bool AgentServerProcess::model_silence() { return command({{"cmd", "llm"}}).value("ok", false); }

bool AgentServerProcess::hold(const std::string& target, const std::string& body_part) {
  return command({{"cmd", "hold"}, {"target", target}, {"body", body_part}}).value("ok", false);
}

std::uint16_t AgentServerProcess::listen(std::uint16_t port) {
  const Json a = command({{"cmd", "listen"}, {"port", port}});
  if (a.value("ok", false)) port_ = a.value("port", std::uint16_t{0});
  return port_;
}

std::string AgentServerProcess::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool AgentServerProcess::push(const std::string& frame) {
  return command({{"cmd", "push"}, {"frame", frame}}).value("ok", false);
}

bool AgentServerProcess::push_filled(const std::string& head, std::size_t size, const std::string& tail) {
  return command({{"cmd", "push_filled"}, {"head", head}, {"size", size}, {"tail", tail}}).value("ok", false);
}

bool AgentServerProcess::close(int code) { return command({{"cmd", "close"}, {"code", code}}).value("ok", false); }

bool AgentServerProcess::drop() { return command({{"cmd", "drop"}}).value("ok", false); }

void AgentServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void AgentServerProcess::freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void AgentServerProcess::thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::vector<std::string> AgentServerProcess::texts_in(int connection) const {
  std::vector<std::string> out;
  for (const Json& e : events_.all()) {
    if (json_string_or(e, "ev") != "in") continue;
    if (connection != 0 && e.value("conn", 0) != connection) continue;
    out.push_back(json_string_or(e, "text"));
  }
  return out;
}

std::vector<Json> AgentServerProcess::http_requests() const {
  std::vector<Json> out;
  for (const Json& e : events_.all()) {
    if (json_string_or(e, "ev") == "http") out.push_back(e);
  }
  return out;
}

bool AgentServerProcess::wait_for_count(const std::function<bool(const Json&)>& pred, std::size_t n,
                                        std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::size_t seen = 0;
    for (const Json& e : events_.all()) seen += pred(e);
    if (seen >= n) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Wakes on the next event; a short slice covers one that lands between count and wait.
    events_.wait_for(events_.size() + 1,
                     std::min<std::chrono::milliseconds>(
                         50ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
  }
}

bool AgentServerProcess::wait_for_text(const std::string& prefix, std::chrono::milliseconds limit,
                                       int* connection) const {
  Json found;
  const bool ok = events_.wait_until(
      [&](const Json& e) {
        if (json_string_or(e, "ev") != "in" || !json_string_or(e, "text").starts_with(prefix)) return false;
        found = e;
        return true;
      },
      limit);
  if (ok && connection) *connection = found.value("conn", 0);
  return ok;
}

}  // namespace pellix::testing
