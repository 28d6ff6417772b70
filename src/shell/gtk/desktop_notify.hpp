// Desktop notifications through the application's GNotification service: the
// page's, the agent runner's (a plan to approve, a question, a proposed habit)
// and the updater's.
//
// Thread-safety: send_desktop_notification on the GTK main thread only;
// notify_desktop from any thread (it crosses through ui_dispatch).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace pellix::shell {

void send_desktop_notification(GtkApplication* app, const std::string& title, const std::string& body);

// Shows the notification on the main loop.
void notify_desktop(GtkApplication* app, std::string title, std::string body);
// The same through the application handle that set-up stored; nothing while none is.
void notify_desktop(std::string title, std::string body);

// Points the agent runner's notifications at the application. Call at set-up,
// before the node starts.
void install_runner_notifications(GtkApplication* app);

}  // namespace pellix::shell
