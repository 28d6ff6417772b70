// The web view's extra browser arguments, extended at every start with the
// flag that lets the page use the microphone without a prompt. The variable
// keeps the system's own name; WebKitGTK does not read it (the permission hook
// of the main window grants the microphone there), but what the process hands
// on to its children stays the same as on the system it was designed on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::shell {

// The previous value trimmed (unset counts as empty), then the flag.
std::string webview_args_with_media_flag(std::optional<std::string_view> previous);

// Reads and sets the variable in the process environment. False when it could not be set.
bool extend_webview_args();

}  // namespace pellix::shell
