#include "src/shell/gtk/main_window.hpp"

#include <webkit2/webkit2.h>

#include "src/base/text_template.hpp"
#include "src/shell/texts.hpp"

namespace pellix::shell {

namespace {

// Owned by GTK; null until set-up made the window.
GtkWidget* g_main = nullptr;
WebKitWebView* g_view = nullptr;
// The flag every new document of main starts with (a reload while hidden included).
WebKitUserScript* g_away_script = nullptr;

void eval_in(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string away_script(bool away) { return fill(texts::kAwayScript, away ? "true" : "false"); }

gboolean on_main_window_close(GtkWidget* window, GdkEvent*, gpointer) {
  set_away_flag(true);
  gtk_widget_hide(window);
  return TRUE;  // keeps the window and its page alive
}

// "http://127.0.0.1:{port}": the only origin whose pages get the microphone unasked.
std::string g_ui_origin;

bool on_ui_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || g_ui_origin.empty()) return false;
  const std::string_view u(uri);
  return u.rfind(g_ui_origin, 0) == 0 && (u.size() == g_ui_origin.size() || u[g_ui_origin.size()] == '/');
}

// Voice input works without a prompt; every other kind keeps the view's default.
gboolean on_main_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && on_ui_origin(view)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  return FALSE;
}

void on_main_destroyed(GtkWidget*, gpointer) {
  g_main = nullptr;
  g_view = nullptr;
  if (g_away_script != nullptr) webkit_user_script_unref(g_away_script);
  g_away_script = nullptr;
}

}  // namespace

Status create_main_window(GtkApplication* app, const MainWindowSettings& s) {
  const auto path_at = s.url.find('/', s.url.find("://") + 3);
  g_ui_origin = s.url.substr(0, path_at);
  GtkWidget* window = gtk_application_window_new(app);
  if (window == nullptr) return fail("window main could not be created");
  gtk_widget_set_name(window, std::string(texts::kMainLabel).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(texts::kMainTitle).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
  GdkGeometry hints{};
  hints.min_width = s.min_width;
  hints.min_height = s.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The page draws its own window buttons and drag strip.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  // Transparent: only what the page paints shows (with a compositor; without
  // one the clear parts come out black).
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  gtk_widget_set_app_paintable(window, TRUE);

  GtkWidget* view_widget = webkit_web_view_new();
  if (view_widget == nullptr) {
    gtk_widget_destroy(window);
    return fail("web view of window main could not be created");
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_main_window_close), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_main_destroyed), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_main_permission_request), nullptr);

  gtk_container_add(GTK_CONTAINER(window), view_widget);
  if (s.prepare_view) s.prepare_view(window, view);
  g_main = window;
  g_view = view;
  set_away_flag(false);
  webkit_web_view_load_uri(view, s.url.c_str());
  gtk_widget_show_all(window);
  return {};
}

void show_main_window() {
  if (g_main == nullptr) return;
  gtk_widget_show(g_main);
  gtk_window_deiconify(GTK_WINDOW(g_main));
  gtk_window_present(GTK_WINDOW(g_main));
  set_away_flag(false);
}

// Set before the page's own scripts run in every new document, and at once in the current one.
void set_away_flag(bool away) {
  if (g_view == nullptr) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(g_view);
  if (g_away_script != nullptr) {
    webkit_user_content_manager_remove_script(ucm, g_away_script);
    webkit_user_script_unref(g_away_script);
  }
  g_away_script = webkit_user_script_new(away_script(away).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, g_away_script);
  eval_in(g_view, away_script(away));
}

}  // namespace pellix::shell
