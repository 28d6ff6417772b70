// The page side of the command bridge: our own bridge global
// (`window.__PELLIX_SHELL__`) injected into the UI's own documents of the
// app's windows (and nowhere else), a WebKit script message handler with reply
// that hands each call to the CommandBridge, and page events from native code.
//
// A call is attributed to the window whose view received it and to the address
// of the document that view loaded (as committed, not as the page's history
// now says), never to anything the page says; a document that is not on the
// view's allow-list gets no answer but the refusal. Frames cannot call: the UI
// pages allow none (their Content-Security-Policy), and a per-view token that
// only the injected top-frame script knows keeps stray posts out.
//
// Thread-safety: GTK main thread only, except where noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "src/base/json.hpp"
#include "src/shell/bridge/bridge_pages.hpp"
#include "src/shell/bridge/command_bridge.hpp"

namespace pellix::shell {

// The dispatcher every view hands its calls to; set once at set-up.
void set_command_bridge(std::shared_ptr<const bridge::CommandBridge> bridge);

// Injects the bridge global into `pages` and the handler; call before the view loads.
void attach_page_bridge(const std::string& label, GtkWindow* window, WebKitWebView* view, bridge::BridgePages pages);

// The window and view of a label while the window exists, else null.
GtkWindow* shell_window(const std::string& label);
WebKitWebView* shell_view(const std::string& label);

// Sends a page event to every window, or to the one labelled `target`.
void emit_page_event(const std::string& name, const Json& payload, const std::string& target = "");

// The token of a view's bridge, for test programs that play a page which
// somehow learnt it; empty when there is no such view.
std::string page_bridge_token(const std::string& label);

// The bridge script as injected (with the given token, for the given pages).
std::string page_bridge_script(const std::string& token, const bridge::BridgePages& pages);

}  // namespace pellix::shell
