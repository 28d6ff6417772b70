// The desktop features around the window `main`: the command bridge with its
// capability, the shell's own page scheme, the live-view window, the tray,
// start at login and the task-push page event. set-up calls
// prepare_shell_features before it creates `main`, attach_main_view from the
// window's view hook, and finish_shell_features after it.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>

#include "src/base/result.hpp"

namespace pellix::shell {

// The capability's remote patterns use `loopback_port`, the port the server bound.
Status prepare_shell_features(GtkApplication* app, std::uint16_t loopback_port);

void attach_main_view(GtkWidget* window, WebKitWebView* view);

// Tray (its failure is set-up's), start at login switched on (a failure is only
// reported), task pushes reach the pages from now on.
Status finish_shell_features(GtkApplication* app);

// Runs once at the end of finish_shell_features; test programs use it to drive the app.
void set_after_setup_hook(std::function<void(GtkApplication*)> hook);

}  // namespace pellix::shell
