// The agent's browser tool: the seven browser.* actions on the session's own
// browser, and the close of that browser when the session ends.
//
// Results (choices of this tool, except the screenshot's):
//   open {url}                → {ok, url, title} once loaded (or the load's failure)
//   read {}                   → {ok, url, title, elements: [{ref, role, name}]}
//   click {ref}               → {ok, url, title}: real mouse events at the centre of the box
//   type {ref, text, submit}  → {ok, url, title}: a select takes the option by text, else
//                               value; a field is emptied and filled; submit presses Enter
//   key {keys}                → {ok, url, title}
//   screenshot {}             → {ok: true, b64}: PNG of the viewport
//   close {}                  → {ok: true}, also with no browser
// A ref the newest read of the current document did not hand out, or whose
// element is gone, fails with "页面变了，先 browser.read 再操作".
//
// Thread-safety: any thread; the work runs on the browser runtime, one action
// of a session after the other in arrival order.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"

namespace pellix::node::browser_ctrl {

// An unknown name fails with "未知浏览器工具: {}" before anything starts;
// "browser.close" never starts a browser.
boost::asio::awaitable<exec::ToolOutcome> run_browser_tool(std::filesystem::path node_dir, std::string session_id,
                                                           std::string name, Json args);

// Removes the session's entry; when a browser ran, closes it and waits for
// that, emits browser-live off and logs "[browser-ctrl] 会话浏览器已关 {}".
// Never fails.
boost::asio::awaitable<void> close_session_browser(std::string session_id);

}  // namespace pellix::node::browser_ctrl
