// The window `main` never leaves the UI: every navigation decision of its
// view (link, script, form, meta refresh, history, redirect, new window) that
// does not lead to one of the UI's own pages is refused before anything is
// sent. A refused http/https address of another origin goes to the system
// opener (under its URL scope) instead. A blob of the UI origin (a file the
// page made, such as an export) is downloaded into the download folder under
// a plain, unused file name.
//
// Frames count too: WebKit asks about them the same way, and the UI pages
// have none.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "src/app/capability.hpp"
#include "src/shell/bridge/bridge_pages.hpp"

namespace pellix::shell {

struct MainNavigation {
  std::string ui_origin;       // "http://127.0.0.1:{port}"
  bridge::BridgePages pages;   // where `main` may be
  std::shared_ptr<const app::CommandAuthority> authority;  // the opener's URL scope
};

void keep_main_on_ui(WebKitWebView* view, MainNavigation rules);

// Whether `uri` is on `origin` (the origin itself or a path below it).
bool on_origin(std::string_view uri, std::string_view origin);

}  // namespace pellix::shell
