#include "src/shell/webview_env.hpp"

#include <cstdlib>

#include "src/base/utf8.hpp"
#include "src/shell/texts.hpp"

namespace pellix::shell {

std::string webview_args_with_media_flag(std::optional<std::string_view> previous) {
  std::string out(previous ? utf8::trim(*previous) : std::string_view{});
  out += texts::kMediaStreamFlag;
  return out;
}

bool extend_webview_args() {
  const std::string name(texts::kWebviewArgsVar);
  const char* raw = std::getenv(name.c_str());
  std::optional<std::string_view> previous;
  if (raw != nullptr && utf8::is_valid(raw)) previous = raw;
  return ::setenv(name.c_str(), webview_args_with_media_flag(previous).c_str(), 1) == 0;
}

}  // namespace pellix::shell
