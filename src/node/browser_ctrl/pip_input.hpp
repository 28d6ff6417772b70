// PipInput: one input of the live-view window for a session browser, read
// from the page's `args` at the edge.
//   "mouse" {action: "click" | "dbl" | "right", x, y}   a full click
//   "wheel" {x, y, dx, dy}                              a wheel turn
//   "key"   {keys}                                      see key_table.hpp
//   "nav"   {action: "back" | "reload"}
// Coordinates are the frame's CSS pixels.
#pragma once

#include <optional>
#include <string>

#include "src/base/json.hpp"

namespace pellix::node::browser_ctrl {

struct PipInput {
  std::string kind;
  std::string action;
  std::string keys;
  std::optional<double> x;
  std::optional<double> y;
  double dx = 0;
  double dy = 0;
};

// Never fails: missing or mistyped members read as empty or absent.
PipInput read_pip_input(const Json& args);

}  // namespace pellix::node::browser_ctrl
