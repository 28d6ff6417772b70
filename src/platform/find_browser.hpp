// Finding a Chromium-family browser for DevTools automation: an explicit path
// from the settings wins when it names an executable file; otherwise the
// first of chromium, google-chrome, microsoft-edge, chromium-browser found on
// PATH (each name is looked for in every PATH folder before the next name).
//
// Thread-safety: safe from any thread as long as nobody changes the
// environment at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pellix::platform {

struct BrowserSearch {
  std::optional<std::filesystem::path> explicit_path;  // the setting; empty or not executable: ignored
  std::optional<std::string> path_list;                // PATH to search; unset: the environment's PATH
};

std::optional<std::filesystem::path> find_browser(const BrowserSearch& search = {});

}  // namespace pellix::platform
