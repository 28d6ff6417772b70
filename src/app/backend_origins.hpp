// The two cloud origins, decided once at set-up from the built-in defaults,
// conf.toml in the local data folder and the environment (the environment
// wins over the file, the file over the defaults).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace pellix::app {

struct BackendUrls {
  std::string kivra_url;   // cloud service, no trailing "/"
  std::string moxdal_url;  // agent-session server, no trailing "/"
  bool operator==(const BackendUrls&) const = default;
};

BackendUrls default_backend_urls();

// Reads the process environment and writes the one "[conf] " line to stderr.
// Never fails.
BackendUrls resolve_backend_urls(const std::filesystem::path& local_data_dir);

struct BackendUrlSources {
  std::filesystem::path local_data_dir;
  BackendUrls defaults = default_backend_urls();
  // Value of an environment variable, nothing when unset.
  std::function<std::optional<std::string>(const char* name)> getenv;
  std::ostream* err = nullptr;  // where the "[conf] " line goes; nullptr drops it
};
BackendUrls resolve_backend_urls(const BackendUrlSources& sources);

}  // namespace pellix::app
