#include "src/node/browser_ctrl/pip_input.hpp"

#include <cmath>

namespace pellix::node::browser_ctrl {

namespace {

std::optional<double> finite(const Json& args, std::string_view key) {
  auto v = json_number(args, key);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

}  // namespace

PipInput read_pip_input(const Json& args) {
  PipInput in;
  if (!args.is_object()) return in;
  in.kind = json_string_or(args, "kind");
  in.action = json_string_or(args, "action");
  in.keys = json_string_or(args, "keys");
  in.x = finite(args, "x");
  in.y = finite(args, "y");
  in.dx = finite(args, "dx").value_or(0);
  in.dy = finite(args, "dy").value_or(0);
  return in;
}

}  // namespace pellix::node::browser_ctrl
