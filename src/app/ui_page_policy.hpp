// What the UI's own pages may load, as a Content-Security-Policy header.
//
// Frames are what the command bridge cannot tell apart from the page (WebKit
// does not say which frame posted a message, and a same-origin frame reaches
// `parent` freely), so the UI pages get none: `frame-src`, `child-src` and
// `object-src` refuse every framed address. That alone leaves `srcdoc` and
// `about:blank` frames, which load no address; `script-src` naming only the
// embedded script files (no inline code, no eval) keeps them from running any
// code of their own. 'self' would not do: on the loopback origin every path
// the UI table lacks is the agent-session server's. Workers may run the
// embedded scripts (they reach no bridge).
//
// Any thread; the embedded table never changes.
#pragma once

#include <span>
#include <string>

namespace pellix::app {

// `origins` are the origins the page is served from ("http://127.0.0.1:9117"),
// each without a trailing "/".
std::string ui_page_csp(std::span<const std::string> origins);

// Whether a UI file path ("index.html", "assets/x.js") is a page that gets the policy.
bool is_ui_page_path(std::string_view relative_path);

}  // namespace pellix::app
