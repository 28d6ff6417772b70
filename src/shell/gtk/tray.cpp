#include "src/shell/gtk/tray.hpp"

#include <filesystem>

#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "src/app/identity.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/main_window.hpp"

namespace pellix::shell {

namespace {

GtkApplication* g_app = nullptr;
AppIndicator* g_indicator = nullptr;

void on_open(GtkMenuItem*, gpointer) { on_tray_menu(bridge::texts::kTrayOpenId); }
void on_quit(GtkMenuItem*, gpointer) { on_tray_menu(bridge::texts::kTrayQuitId); }

}  // namespace

Status create_tray(GtkApplication* app) {
  g_app = app;
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = gtk_menu_item_new_with_label(std::string(bridge::texts::kTrayOpenText).c_str());
  GtkWidget* quit = gtk_menu_item_new_with_label(std::string(bridge::texts::kTrayQuitText).c_str());
  if (menu == nullptr || open == nullptr || quit == nullptr) return fail("tray menu could not be created");
  g_signal_connect(open, "activate", G_CALLBACK(on_open), nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);

  // The icon is the application's own, installed under its identifier. A
  // program that is not installed carries it in icons/ beside itself: named by
  // its path, not through an icon theme path, whose search in the library's
  // fallback icon reads past the end of the theme's path list.
  std::string icon(app::kIdentifier);
  std::error_code ec;
  const auto beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "icons" / (icon + ".png");
  if (!ec && std::filesystem::is_regular_file(beside, ec)) icon = beside.string();
  g_indicator = app_indicator_new(std::string(bridge::texts::kTrayId).c_str(), icon.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (g_indicator == nullptr) return fail("tray icon could not be created");
  app_indicator_set_title(g_indicator, std::string(bridge::texts::kTrayTooltip).c_str());
  app_indicator_set_menu(g_indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(g_indicator, open);
  app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

bool on_tray_menu(std::string_view id) {
  if (id == bridge::texts::kTrayOpenId) {
    show_main_window();
    return true;
  }
  if (id == bridge::texts::kTrayQuitId) {
    // The run loop then ends and the exit sweep runs.
    if (g_app != nullptr) g_application_quit(G_APPLICATION(g_app));
    return true;
  }
  return false;
}

}  // namespace pellix::shell
