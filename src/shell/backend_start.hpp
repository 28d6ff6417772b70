// The part of the app's set-up that needs no window: data folder, backend
// origins, the loopback server (bound before anything waits on it), the node
// folder, the marker file and the node itself. The desktop program runs it
// from its set-up hook; test launchers run it without GTK.
//
// Thread-safety: call once per process, from the thread that owns the set-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/base/result.hpp"
#include "src/proxy/loopback_server.hpp"
#include "src/shell/node_ui_state.hpp"

namespace pellix::shell {

struct BackendStartOptions {
  std::filesystem::path local_data_dir;
  std::optional<std::uint16_t> port;  // nothing: PELLIX_UI_PORT (or 9117)
  proxy::LoopbackTimings timings;
};

struct StartedBackend {
  std::unique_ptr<proxy::LoopbackProxy> proxy;  // lives as long as the process serves
  std::shared_ptr<const NodeUiState> state;
  std::string main_url;  // "http://127.0.0.1:{port}/"
};

// Fails with the loopback server's start-up text (port taken, not reachable);
// nothing after the server is started then. An unpaired or unreadable node
// configuration is no failure: the app is a chat client (load_node logs why).
Result<StartedBackend> start_backend(const BackendStartOptions& options);

// Fills the runner's browser slots (the agent's browser tool, the close of a
// session's browser) with the session browsers; start_backend does it before
// the node starts.
void install_session_browsers();

// "http://127.0.0.1:{port}/"
std::string main_window_url(std::uint16_t port);

}  // namespace pellix::shell
