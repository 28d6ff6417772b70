#include "src/shell/gtk/app_main.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/base/text_template.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/platform/paths.hpp"
#include "src/shell/app_context.hpp"
#include "src/shell/backend_start.hpp"
#include "src/shell/gtk/desktop_notify.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/self_update.hpp"
#include "src/shell/gtk/shell_features.hpp"
#include "src/shell/gtk/single_instance.hpp"
#include "src/shell/node_ui_state.hpp"
#include "src/shell/texts.hpp"
#include "src/shell/webview_env.hpp"

namespace pellix::shell {

namespace {

[[noreturn]] void stop_process(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

bool g_set_up = false;

Status setup_app(GtkApplication* app) {
  auto data_dir = platform::app_local_data_dir();
  if (!data_dir) stop_process(texts::kNoLocalDataDir);
  app_handle_slot().set(AppHandle{app});
  install_runner_notifications(app);  // before the node can start a session
  prepare_self_update(app, *data_dir);

  auto started = start_backend(BackendStartOptions{*data_dir});
  if (!started) stop_process(started.error());
  // Serves for the rest of the process; nothing stops it one by one.
  auto* backend = new StartedBackend(std::move(*started));

  if (!g_uri_is_valid(backend->main_url.c_str(), G_URI_FLAGS_NONE, nullptr)) stop_process(texts::kBadWindowUrl);
  PELLIX_TRY_VOID(prepare_shell_features(app, backend->proxy->port()));
  MainWindowSettings window{backend->main_url};
  window.prepare_view = attach_main_view;
  PELLIX_TRY_VOID(create_main_window(app, window));
  PELLIX_TRY_VOID(finish_shell_features(app));
  // Rounded corners are the window manager's and the page's business here, and
  // the taskbar icon is the desktop entry's: both steps are no-ops on Linux.
  if (Status st = start_update_loop(); !st) stop_process(st.error());
  return {};
}

void on_activate(GtkApplication* app, gpointer) {
  if (g_set_up) {  // started again: the running instance comes to the front
    show_main_window();
    return;
  }
  g_set_up = true;
  if (Status st = setup_app(app); !st) stop_process(fill(texts::kSetupFailed, st.error()));
}

// The run loop's last event: leftover automation browsers go with the app.
void on_run_exit() {
  if (auto services = node::node_services(); services && services->sweep_automation_browsers) {
    services->sweep_automation_browsers(true);
  }
}

}  // namespace

int app_main(int, char**) {
  // A peer that closes first (a socket, a child's stdin pipe) must give an
  // error on write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (!extend_webview_args()) stop_process(texts::kWebviewArgsVar);
  auto context = build_app_context_on_big_stack();
  if (!context) stop_process(context.error());

  // Single instance through the session bus; without one through a per-user
  // socket. Either way a later start hands over before the port is bound.
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    flags = G_APPLICATION_NON_UNIQUE;
    if (claim_user_instance(context->identifier) == InstanceClaim::HandedOver) return 0;
  }
  GtkApplication* app = gtk_application_new(context->identifier.c_str(), flags);
  if (app == nullptr) stop_process(fill(texts::kAppBuildFailed, "gtk_application_new"));
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // Arguments of a start are not used.
  const int code = g_application_run(G_APPLICATION(app), 0, nullptr);
  on_run_exit();
  std::fflush(nullptr);
  // The node runtime and the server threads end with the process, not one by one.
  std::_Exit(code);
}

}  // namespace pellix::shell
