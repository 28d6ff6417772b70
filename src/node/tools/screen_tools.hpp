// The agent tools screen_shot, mouse and keyboard on an X display: each call
// opens its own connection, so a missing or lost server fails that call with
// its text and nothing else. Keyboard calls run one at a time in the process
// (they bind spare keycodes for the call).
//
// Thread-safety: any thread; blocking.
#pragma once

#include <string>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/node/tools/screen_png.hpp"
#include "src/node/tools/tool_call_ctx.hpp"
#include "src/platform/x11_timings.hpp"

namespace pellix::tools {

struct ScreenToolsOptions {
  std::string display;  // "" is DISPLAY
  platform::X11Timings timings;
  // Fast: a 4K desktop encodes in about a third of the time for some 15 % more bytes.
  PngSpeed png = PngSpeed::fast;
};

// A ScreenImage {ok, kind, mime, b64, width, height, window}.
ToolOutcome capture_screen_png(const ScreenToolsOptions& opts = {});
ToolOutcome send_mouse_action(const Json& args, const ScreenToolsOptions& opts = {});
ToolOutcome send_keyboard_input(const Json& args, const ScreenToolsOptions& opts = {});

// Fills the capture_screen, mouse, keyboard and save_screen_png slots that
// are empty; the saver's folder and file work runs on `blocking`.
void install_screen_tools(ToolBackends& backends, boost::asio::any_io_executor blocking, ScreenToolsOptions opts = {});

}  // namespace pellix::tools
