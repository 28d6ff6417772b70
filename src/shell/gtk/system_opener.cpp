#include "src/shell/gtk/system_opener.hpp"

#include <gio/gio.h>

namespace pellix::shell {

namespace {

SystemOpener& replaced() {
  static SystemOpener opener;
  return opener;
}

}  // namespace

void set_system_opener(SystemOpener opener) { replaced() = std::move(opener); }

Status open_with_system(const std::string& url) {
  if (replaced()) return replaced()(url);
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
  std::string why = err != nullptr ? err->message : "open failed";
  g_clear_error(&err);
  return fail(why);
}

}  // namespace pellix::shell
