// The shared Xvfb of the test support, and a screenshot of its screen.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/node/browser/browser_fixture.hpp"
#include "tests/support/desktop_harness.hpp"

namespace pellix::node::browser::testing {

using pellix::testing::Xvfb;

// The whole screen of `display` as a PNG beside the test program; its path, or
// empty when it could not be taken.
inline std::string screenshot(const std::string& display, const std::string& name) {
  const std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
  const std::string cmd = "import -display " + display + " -window root " + path + " 2>/dev/null";
  return std::system(cmd.c_str()) == 0 ? path : "";
}

}  // namespace pellix::node::browser::testing
