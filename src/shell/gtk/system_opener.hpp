// Opening an address with the desktop's default program (a browser for
// http/https). One door for the opener command and the navigation guard of
// `main`, so a test program can record instead of starting a browser.
//
// Thread-safety: set during set-up; open from the GTK main thread.
#pragma once

#include <functional>
#include <string>

#include "src/base/result.hpp"

namespace pellix::shell {

using SystemOpener = std::function<Status(const std::string& url)>;

// Replaces the desktop's opener (test programs only).
void set_system_opener(SystemOpener opener);

Status open_with_system(const std::string& url);

}  // namespace pellix::shell
