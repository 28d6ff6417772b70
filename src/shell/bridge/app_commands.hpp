// The 28 page commands of the program with their argument keys and run kinds.
// Bodies that live elsewhere come in through AppCommandDeps; the ones whose
// work this build does not carry yet fail with a clear text.
//
// Thread-safety: registration during set-up; bodies as their run kind says.
#pragma once

#include <functional>
#include <memory>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/platform/autostart.hpp"
#include "src/platform/credential_store.hpp"
#include "src/shell/bridge/command_bridge.hpp"

namespace pellix::shell::bridge {

struct AppCommandDeps {
  std::shared_ptr<platform::CredentialStore> credentials;  // service = the app identifier
  platform::AutostartEntry autostart;
  // Opens or raises the live-view window; called on the async runtime.
  std::function<Result<Json>(const CommandArgs&)> open_pip_window;
};

void register_app_commands(CommandBridge& bridge, AppCommandDeps deps);

// The state answer of get_state; never fails.
Json node_state_answer(const NodeUiState& state);

// The bodies of the credential commands, over any store.
Result<Json> secure_get(platform::CredentialStore& store, std::string_view service, std::string_view key);
Result<Json> secure_set(platform::CredentialStore& store, std::string_view service, std::string_view key,
                        std::string_view value);
Result<Json> secure_del(platform::CredentialStore& store, std::string_view service, std::string_view key);

}  // namespace pellix::shell::bridge
