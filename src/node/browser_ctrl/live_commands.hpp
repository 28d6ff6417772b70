// The bodies of the live view's desktop commands on this computer's session
// browsers. None starts a browser; with none for the session, browser_state
// answers {live: false} and the others fail with "浏览器已收工". Each has the
// live-view command limit ("浏览器这一步超时（>{}s）没回").
//
// Thread-safety: the blocking forms from any thread except the browser
// runtime's own (the shell's command workers call them).
#pragma once

#include <cstdint>
#include <string>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser_ctrl {

// {sids}: the sessions with a running browser, in id order.
Json browser_live_now();

// {live: false}, or {live: true, url, title, width, height} (the fixed page size, 0 × 0 when none).
Result<Json> browser_state(const std::string& sid);

// 0 in either removes the fixed size ({ok, width: 0, height: 0}); else the
// width is held within 320..3840 and the height within 320..2160, stored for
// the session and applied to the page: {ok, width, height}.
Result<Json> browser_viewport(const std::string& sid, std::uint32_t width, std::uint32_t height);

// {ok: true}; see pip_input.hpp.
Result<Json> browser_pip_input(const std::string& sid, const Json& args);

}  // namespace pellix::node::browser_ctrl
