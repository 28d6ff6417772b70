// The application context the shell is built from: identity, the shell's
// plugin settings and the embedded web UI. Built once, on a thread with a large
// stack (the UI table and settings are built in one go), before the app starts.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "src/base/result.hpp"

namespace pellix::shell {

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  nlohmann::json plugin_settings;
  std::size_t ui_files = 0;
};

AppContext build_app_context();

// Runs build_app_context on a thread with an 8 MiB stack and waits for it;
// fails with the fixed text when that thread cannot be made.
Result<AppContext> build_app_context_on_big_stack();

}  // namespace pellix::shell
