// The window `main` stays on the loopback UI: a link click or a new window
// towards any other address goes to the system opener (under its URL scope)
// instead of replacing the page.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "src/app/capability.hpp"

namespace pellix::shell {

// `ui_origin` is "http://127.0.0.1:{port}".
void keep_main_on_ui(WebKitWebView* view, std::string ui_origin, std::shared_ptr<const app::CommandAuthority> authority);

// Whether `uri` is on `origin` (the origin itself or a path below it).
bool on_origin(std::string_view uri, std::string_view origin);

}  // namespace pellix::shell
