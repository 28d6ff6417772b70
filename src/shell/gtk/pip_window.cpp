/*
 * Opens the live-view window or raises the one already there. The page bridge's map is the record
 * of whether it exists: attach_page_bridge enters the label and the window's destruction removes
 * it, so the next call after that builds a new window.
 */
#include "src/shell/gtk/pip_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "src/base/text_template.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/app_scheme.hpp"
#include "src/shell/gtk/page_bridge.hpp"

namespace pellix::shell {

Result<Json> open_pip_window() {
  const std::string label(bridge::texts::kPipLabel);
  if (GtkWindow* existing = shell_window(label)) {
    gtk_window_present(existing);
    return Json{{"existing", true}, {"ok", true}};
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return fail(fill(bridge::texts::kPipOpenFailed, "gtk_window_new"));
  gtk_widget_set_name(window, label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(bridge::texts::kPipTitle).c_str());
  gtk_widget_set_size_request(window, 1024, 768);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  GtkWidget* view_widget = webkit_web_view_new();
  if (view_widget == nullptr) {
    // GTK keeps a toplevel alive until it is destroyed, so a failed view must not leave it behind.
    gtk_widget_destroy(window);
    return fail(fill(bridge::texts::kPipOpenFailed, "webkit_web_view_new"));
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  const std::string page = app_page_url("pip.html");
  // Has to precede the load, since the script runs at document start and the commit sets the
  // address that calls are judged by.
  attach_page_bridge(label, GTK_WINDOW(window), view, {page});
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  webkit_web_view_load_uri(view, page.c_str());
  gtk_widget_show_all(window);
  return Json{{"existing", false}, {"ok", true}};
}

}  // namespace pellix::shell
