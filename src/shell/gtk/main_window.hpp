// The window `main`: a frameless, transparent GTK window with one WebKit web
// view on the loopback server's root page. Closing it hides it (the app goes
// on in the background); the page reads `window.__PELLIX_AWAY__` to know.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "src/base/result.hpp"

namespace pellix::shell {

struct MainWindowSettings {
  std::string url;
  int width = 1080;
  int height = 720;
  int min_width = 800;
  int min_height = 560;
  // Runs before the page loads (the command bridge goes into the view here).
  std::function<void(GtkWidget* window, WebKitWebView* view)> prepare_view;
};

// Creates, loads and shows `main`. Fails when the window or its view cannot be made.
Status create_main_window(GtkApplication* app, const MainWindowSettings& settings);

// Shown, unminimized and focused, with the page told it is no longer away;
// nothing when `main` does not exist.
void show_main_window();

// Writes the page global of `main`; errors are ignored.
void set_away_flag(bool away);

}  // namespace pellix::shell
