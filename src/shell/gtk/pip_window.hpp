// The live-view window `browser-pip` on the shell's own `pip.html`.
//
// Thread-safety: GTK main thread only.
#pragma once

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::shell {

// Raises the window when it exists ({ok, existing: true}), else creates it
// ({ok, existing: false}): 1024 × 768, not resizable, kept above.
Result<Json> open_pip_window();

}  // namespace pellix::shell
