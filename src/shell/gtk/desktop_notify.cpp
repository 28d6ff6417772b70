/*
 * Turns a title and a body into a GNotification and sends it through the application. Of the two
 * notify_desktop overloads, the one without an application looks it up in the stored handle and
 * calls the other, which queues the send on the main loop. install_runner_notifications leads the
 * agent runner's callback into the same path.
 */
#include "src/shell/gtk/desktop_notify.hpp"

#include <utility>

#include "src/node/agent/runner_backends.hpp"
#include "src/shell/node_ui_state.hpp"
#include "src/shell/gtk/ui_dispatch.hpp"

namespace pellix::shell {

void send_desktop_notification(GtkApplication* app, const std::string& title, const std::string& body) {
  GNotification* n = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(n, body.c_str());
  // Failures are the desktop's; nobody waits for the answer.
  g_application_send_notification(G_APPLICATION(app), nullptr, n);
  g_object_unref(n);
}

void notify_desktop(GtkApplication* app, std::string title, std::string body) {
  ui_dispatch([app, title = std::move(title), body = std::move(body)] { send_desktop_notification(app, title, body); });
}

void notify_desktop(std::string title, std::string body) {
  const auto handle = app_handle_slot().get();
  if (!handle || handle->app == nullptr) return;
  notify_desktop(static_cast<GtkApplication*>(handle->app), std::move(title), std::move(body));
}

void install_runner_notifications(GtkApplication* app) {
  // Copies the installed backends and replaces one callback, so the others stay as they were.
  node::agent::RunnerBackends b = *node::agent::runner_backends();
  b.notify_desktop = [app](std::string title, std::string body) {
    notify_desktop(app, std::move(title), std::move(body));
  };
  node::agent::install_runner_backends(std::move(b));
}

}  // namespace pellix::shell
