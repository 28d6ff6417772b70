// The one way onto the GTK main thread: every widget and WebKit call that
// starts on another thread goes through here.
//
// Thread-safety: any thread; the job runs later on the main loop, once.
#pragma once

#include <functional>

namespace pellix::shell {

void ui_dispatch(std::function<void()> job);

}  // namespace pellix::shell
