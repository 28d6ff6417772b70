/*
 * Builds the updater's environment at set-up and serves it to the install command and the
 * background loop. prepare_self_update fills it and publishes the pointer in env_slot;
 * run_install_update and start_update_loop fail while that slot is empty, so preparation comes
 * first.
 */
#include "src/shell/gtk/self_update.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "src/app/identity.hpp"
#include "src/base/set_once.hpp"
#include "src/base/settable_hook.hpp"
#include "src/base/text_template.hpp"
#include "src/platform/texts.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/desktop_notify.hpp"
#include "src/shell/gtk/ui_dispatch.hpp"
#include "src/shell/updater/update_check.hpp"
#include "src/shell/updater/update_install.hpp"

namespace pellix::shell {

namespace {

SettableHook<void(updater::UpdateEnv&)>& env_hook() {
  static SettableHook<void(updater::UpdateEnv&)> hook;
  return hook;
}

SetOnce<const updater::UpdateEnv*>& env_slot() {
  static SetOnce<const updater::UpdateEnv*> slot;
  return slot;
}

}  // namespace

void set_update_env_hook(std::function<void(updater::UpdateEnv&)> hook) { env_hook().set(std::move(hook)); }

void prepare_self_update(GtkApplication* app, const std::filesystem::path& data_dir) {
  auto* env = new updater::UpdateEnv();  // lives as long as the process
  env->settings.endpoint = app::updater_endpoint();
  env->settings.pubkey = std::string(app::updater_pubkey());
  env->settings.app_version = std::string(app::kVersion);
  env->data_dir = data_dir;
  std::error_code ec;
  // With an error code passed in, a failed read gives an empty path instead of an exception.
  env->program_path = std::filesystem::read_symlink("/proc/self/exe", ec);
  env->notify = [](std::string title, std::string body) { notify_desktop(std::move(title), std::move(body)); };
  env->quit = [app] { ui_dispatch([app] { g_application_quit(G_APPLICATION(app)); }); };
  // Runs after the defaults and before publishing, so its changes win and readers see the finished
  // environment.
  if (auto hook = env_hook().get()) (*hook)(*env);
  env_slot().set(env);
}

Result<Json> run_install_update() {
  const auto env = env_slot().get();
  if (!env) return fail(fill(bridge::texts::kNotYetAvailable, "install_update"));
  return updater::install_update(**env);
}

Status start_update_loop() {
  const auto env = env_slot().get();
  if (!env) return fail(std::string(platform::texts::kThreadSpawnFailed));
  try {
    // The thread gets its own copy of the environment. The constructor throws when no thread can
    // be started, which becomes a failed Status here.
    std::thread([e = *env] { updater::self_update_loop(*e); }).detach();
  } catch (const std::system_error&) {
    return fail(std::string(platform::texts::kThreadSpawnFailed));
  }
  return {};
}

}  // namespace pellix::shell
