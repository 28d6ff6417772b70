#include "src/node/node_name.hpp"

#include <cstdlib>
#include <thread>

#include "src/base/utf8.hpp"
#include "src/node/texts.hpp"
#include "src/platform/drain_pipe.hpp"
#include "src/platform/job.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

constexpr std::size_t kNameChars = 40;

// An absent or non-UTF-8 variable counts as the empty text.
std::string env_text(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v || !utf8::is_valid(v)) return {};
  return v;
}

std::string take_output(platform::OneShotReceiver<std::string>::Received r) {
  if (r.outcome == platform::OneShotReceiver<std::string>::Outcome::message && r.value) return std::move(*r.value);
  return {};
}

}  // namespace

std::optional<std::string> clean_node_name(std::string_view candidate) {
  const std::string lower = utf8::to_lower(utf8::cut_chars(candidate, kNameChars));
  const std::string_view trimmed = utf8::trim(lower);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> hostname_output(const NodeNameTimings& timings) {
  platform::ChildCommand cmd;
  cmd.program = std::string(texts::kHostnameProgram);
  cmd.capture_stdout = true;
  cmd.capture_stderr = false;
  auto spawned = platform::spawn_in_job(cmd);
  if (!spawned) return std::nullopt;
  platform::SpawnedChild child = std::move(spawned).value();

  const int out_fd = child.stdout_fd;
  child.stdout_fd = -1;  // the reader thread owns it now
  auto rx = platform::start_drain_pipe(out_fd);
  std::string bytes;
  if (rx) {
    const auto deadline = std::chrono::steady_clock::now() + timings.overall;
    for (;;) {
      auto got = rx->receive_for(std::chrono::milliseconds(0));
      if (got.outcome != platform::OneShotReceiver<std::string>::Outcome::timeout) {
        bytes = take_output(std::move(got));
        break;
      }
      if (child.wait_exit(std::chrono::milliseconds(0))) {
        bytes = take_output(rx->receive_for(timings.after_exit));
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(timings.poll);
    }
  }
  // Ends whatever is left of the tree, a `hostname` that never finished included.
  if (child.job) child.job->close();
  child.close_pipes();
  return utf8::make_valid(bytes);
}

std::string detect_node_name(const NodeNameTimings& timings) {
  if (auto n = clean_node_name(env_text(texts::kNodeNameEnv))) return *n;
  if (auto n = clean_node_name(env_text(texts::kComputerNameEnv))) return *n;
  if (auto out = hostname_output(timings)) {
    if (auto n = clean_node_name(*out)) return *n;
  }
  if (auto n = clean_node_name(env_text(texts::kHostnameEnv))) return *n;
  return std::string(texts::kFallbackNodeName);
}

}  // namespace pellix::node
