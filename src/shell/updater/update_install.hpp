// install_update: on the user's word, checks the manifest again, downloads,
// verifies and starts the installer, then ends the app (env.quit). One at a
// time: a second call while one runs is refused.
//
// Thread-safety: any thread; it blocks for the whole download, so it runs
// on a thread of its own, never on the desktop event loop's.
#pragma once

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/shell/updater/update_env.hpp"

namespace pellix::shell::updater {

// JSON null once the installer runs; otherwise the one error text.
Result<Json> install_update(const UpdateEnv& env);

}  // namespace pellix::shell::updater
