// The 28 page commands of the program with their argument keys and run kinds.
// What the desktop or another subsystem does for a body (dialog, opener,
// pairing, login) comes in through AppCommandDeps; the one whose work this
// build does not carry yet fails with a clear text. Long bodies
// (pairing, landing check, short-video login, update install) answer later
// from a thread of their own, so they never hold the windows or a worker.
//
// Thread-safety: registration during set-up; bodies as their run kind says.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/credential_store.hpp"
#include "src/node/config.hpp"
#include "src/shell/bridge/account_commands.hpp"
#include "src/shell/bridge/command_bridge.hpp"
#include "src/shell/bridge/node_settings_commands.hpp"
#include "src/shell/bridge/project_commands.hpp"

namespace pellix::shell::bridge {

// Pairs the node: paired now, already paired, or the pairing's failure text.
// Blocks (network, node restart).
using NodeJoinFn = std::function<Result<bool>(std::string_view origin, const std::filesystem::path& data_dir,
                                              std::string_view login_token)>;

struct AppCommandDeps {
  std::shared_ptr<platform::CredentialStore> credentials;  // service = the app identifier
  platform::AutostartEntry autostart;
  // Opens or raises the live-view window; starts on the async runtime and
  // answers from the desktop event loop's thread.
  LaterBody open_pip_window;
  NodeJoinFn node_join;  // empty: the node core's own
  FolderPicker pick_folder;  // empty: every pick is a cancel
  FileOpener open_file;      // the desktop's default programs
  DouyinLoginReset reset_douyin_login;  // empty: the local tools' own
  DouyinQrLogin douyin_qr_login;        // empty: the browser automation's own
  // Downloads, verifies and starts the installer; blocks for the download
  // (it runs on a thread of its own).
  CommandBody install_update;
};

void register_app_commands(CommandBridge& bridge, AppCommandDeps deps);

// One object {name, path, mode} per share, in list order, values unchanged.
Json shares_json(const std::vector<node::FsShare>& shares);

// The state answer of get_state; never fails.
Json node_state_answer(const NodeUiState& state);

// node_join's body: pairs with the login token, then answers the fresh state.
Result<Json> join_node(const NodeJoinFn& join, const NodeUiState& state, std::string_view login_token);

// The bodies of the credential commands, over any store.
Result<Json> secure_get(platform::CredentialStore& store, std::string_view service, std::string_view key);
Result<Json> secure_set(platform::CredentialStore& store, std::string_view service, std::string_view key,
                        std::string_view value);
Result<Json> secure_del(platform::CredentialStore& store, std::string_view service, std::string_view key);

}  // namespace pellix::shell::bridge
