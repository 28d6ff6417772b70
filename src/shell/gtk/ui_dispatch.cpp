#include "src/shell/gtk/ui_dispatch.hpp"

#include <glib.h>

namespace pellix::shell {

void ui_dispatch(std::function<void()> job) {
  auto* owned = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace pellix::shell
