// The shell's own pages ("pellix://localhost/pip.html"), served from the
// Brotli copy of the embedded UI. Registered once, before any web view loads.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <string>

namespace pellix::shell {

void register_app_scheme();

// "pellix://localhost/" and the page's path ("pip.html").
std::string app_page_url(const std::string& page);

}  // namespace pellix::shell
