#include "src/platform/find_browser.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace pellix::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBrowserNames[] = {"chromium", "google-chrome", "microsoft-edge", "chromium-browser"};

bool executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_browser(const BrowserSearch& search) {
  if (search.explicit_path && !search.explicit_path->empty() && executable_file(*search.explicit_path))
    return *search.explicit_path;
  std::string path_list;
  if (search.path_list) path_list = *search.path_list;
  else if (const char* env = std::getenv("PATH")) path_list = env;
  for (std::string_view name : kBrowserNames) {
    std::size_t start = 0;
    while (start <= path_list.size()) {
      std::size_t colon = path_list.find(':', start);
      if (colon == std::string::npos) colon = path_list.size();
      std::string_view dir = std::string_view(path_list).substr(start, colon - start);
      start = colon + 1;
      if (dir.empty() || dir.front() != '/') continue;  // relative entries would depend on the cwd
      fs::path candidate = fs::path(dir) / name;
      if (executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace pellix::platform
