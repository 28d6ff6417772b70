// The self-updater in the desktop program: settings from the application's
// identity, notifications through the stored application handle, the quit
// after a started installer through the main loop (so the exit sweep runs).
//
// Thread-safety: prepare_self_update and start_update_loop at set-up on the
// GTK main thread; run_install_update from any thread.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/shell/updater/update_env.hpp"

namespace pellix::shell {

// Test programs set endpoint, key and timings here before set-up; the
// shipped program reads no variable for them.
void set_update_env_hook(std::function<void(updater::UpdateEnv&)> hook);

void prepare_self_update(GtkApplication* app, const std::filesystem::path& data_dir);

// The body of install_update.
Result<Json> run_install_update();

// The update thread, detached; fails with "failed to spawn thread".
Status start_update_loop();

}  // namespace pellix::shell
