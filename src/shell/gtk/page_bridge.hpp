// The page side of the command bridge: our own bridge global
// (`window.__PELLIX_SHELL__`) injected into every top-level page of the app's
// windows, a WebKit script message handler with reply that hands each call to
// the CommandBridge, and page events from native code.
//
// A call is attributed to the window whose view received it and to that view's
// current address, never to anything the page says. A per-view token that only
// the injected top-frame script knows keeps frames inside the page out.
//
// Thread-safety: GTK main thread only, except where noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "src/base/json.hpp"
#include "src/shell/bridge/command_bridge.hpp"

namespace pellix::shell {

// The dispatcher every view hands its calls to; set once at set-up.
void set_command_bridge(std::shared_ptr<const bridge::CommandBridge> bridge);

// Injects the bridge global and the handler; call before the view loads.
void attach_page_bridge(const std::string& label, GtkWindow* window, WebKitWebView* view);

// The window and view of a label while the window exists, else null.
GtkWindow* shell_window(const std::string& label);
WebKitWebView* shell_view(const std::string& label);

// Sends a page event to every window, or to the one labelled `target`.
void emit_page_event(const std::string& name, const Json& payload, const std::string& target = "");

// The bridge script as injected (with the given token).
std::string page_bridge_script(const std::string& token);

}  // namespace pellix::shell
