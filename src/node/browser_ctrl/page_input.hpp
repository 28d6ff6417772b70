// Real input events on a page (DevTools Input domain) in the page's CSS
// pixels: the agent's clicks and keys and the live view's input.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/browser/page.hpp"
#include "src/node/browser_ctrl/key_table.hpp"

namespace pellix::node::browser_ctrl {

struct PointerClick {
  double x = 0;
  double y = 0;
  std::string button = "left";  // "left" or "right"
  int count = 1;                // 2: a double click
};

// Move, press, release.
boost::asio::awaitable<Status> click_at(browser::Page& page, PointerClick click, std::chrono::milliseconds limit);
boost::asio::awaitable<Status> wheel_at(browser::Page& page, double x, double y, double dx, double dy,
                                        std::chrono::milliseconds limit);
// Key down and up with the chord's modifiers.
boost::asio::awaitable<Status> press_key(browser::Page& page, KeyPress key, std::chrono::milliseconds limit);

// {url, title} of the page's target; answers while the page is busy.
boost::asio::awaitable<Result<Json>> page_info(browser::Page& page, std::chrono::milliseconds limit);

}  // namespace pellix::node::browser_ctrl
