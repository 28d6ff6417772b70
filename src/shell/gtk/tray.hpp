// The tray icon (an AppIndicator) with "打开 Pellix" and "退出". Indicators
// have no left-click event: the open item is also the secondary activation.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "src/base/result.hpp"

namespace pellix::shell {

Status create_tray(GtkApplication* app);

// Runs the menu item with that id ("open", "quit"); false for any other id.
bool on_tray_menu(std::string_view id);

}  // namespace pellix::shell
