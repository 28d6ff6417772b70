#include "src/shell/gtk/shell_plugins.hpp"

#include <algorithm>

#include "src/app/identity.hpp"
#include "src/base/text_template.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/desktop_notify.hpp"
#include "src/shell/gtk/page_bridge.hpp"
#include "src/shell/gtk/system_opener.hpp"

namespace pellix::shell {

namespace {

using bridge::ArgType;
using bridge::CommandArgs;
using bridge::CommandDef;
using bridge::RunKind;

// Event names stay plain: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
  return !name.empty() && name.size() <= 256 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

using WindowAction = std::function<Result<Json>(GtkWindow*)>;

CommandDef window_command(const std::string& name, WindowAction action) {
  return CommandDef{"plugin:window|" + name, {}, false, false, RunKind::Sync,
                    [action](const CommandArgs& a) -> Result<Json> {
                      GtkWindow* w = shell_window(a.site.window_label);
                      if (w == nullptr) return fail(std::string(bridge::texts::kNoSuchWindow));
                      return action(w);
                    }};
}

Result<Json> toggle_maximize(GtkWindow* w) {
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
  return Json(nullptr);
}

}  // namespace

void register_shell_plugins(bridge::CommandBridge& b, GtkApplication* app,
                            std::shared_ptr<const app::CommandAuthority> authority) {
  b.add(window_command("minimize", [](GtkWindow* w) -> Result<Json> {
    gtk_window_iconify(w);
    return Json(nullptr);
  }));
  b.add(window_command("toggle_maximize", toggle_maximize));
  b.add(window_command("internal_toggle_maximize", toggle_maximize));
  b.add(window_command("is_maximized", [](GtkWindow* w) -> Result<Json> { return Json(bool(gtk_window_is_maximized(w))); }));
  b.add(window_command("is_visible", [](GtkWindow* w) -> Result<Json> {
    return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w))));
  }));
  // The same road as the system's close: `main` hides to the tray.
  b.add(window_command("close", [](GtkWindow* w) -> Result<Json> {
    gtk_window_close(w);
    return Json(nullptr);
  }));
  b.add(window_command("start_dragging", [](GtkWindow* w) -> Result<Json> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return Json(nullptr);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
    return Json(nullptr);
  }));

  b.add(CommandDef{"plugin:event|listen", {{"event", ArgType::Text}}, false, false, RunKind::Sync,
                   [](const CommandArgs& a) -> Result<Json> {
                     if (!valid_event_name(a.text("event"))) return fail(fill(bridge::texts::kBadEventName, a.text("event")));
                     return Json(nullptr);
                   }});
  b.add(CommandDef{"plugin:event|unlisten", {{"event", ArgType::Text}}, false, false, RunKind::Sync,
                   [](const CommandArgs&) -> Result<Json> { return Json(nullptr); }});
  b.add(CommandDef{"plugin:event|emit", {{"event", ArgType::Text}, {"payload", ArgType::Value}}, false, false,
                   RunKind::Sync, [](const CommandArgs& a) -> Result<Json> {
                     if (!valid_event_name(a.text("event"))) return fail(fill(bridge::texts::kBadEventName, a.text("event")));
                     emit_page_event(a.text("event"), a.values.at("payload"));
                     return Json(nullptr);
                   }});
  b.add(CommandDef{"plugin:event|emit_to",
                   {{"target", ArgType::Text}, {"event", ArgType::Text}, {"payload", ArgType::Value}},
                   false, false, RunKind::Sync, [](const CommandArgs& a) -> Result<Json> {
                     if (!valid_event_name(a.text("event"))) return fail(fill(bridge::texts::kBadEventName, a.text("event")));
                     emit_page_event(a.text("event"), a.values.at("payload"), a.text("target"));
                     return Json(nullptr);
                   }});

  b.add(CommandDef{"plugin:app|version", {}, false, false, RunKind::Sync,
                   [](const CommandArgs&) -> Result<Json> { return Json(std::string(app::kVersion)); }});
  b.add(CommandDef{"plugin:app|name", {}, false, false, RunKind::Sync,
                   [](const CommandArgs&) -> Result<Json> { return Json(std::string(app::kProductName)); }});
  b.add(CommandDef{"plugin:app|identifier", {}, false, false, RunKind::Sync,
                   [](const CommandArgs&) -> Result<Json> { return Json(std::string(app::kIdentifier)); }});

  b.add(CommandDef{"plugin:notification|is_permission_granted", {}, false, false, RunKind::Sync,
                   [](const CommandArgs&) -> Result<Json> { return Json(true); }});
  b.add(CommandDef{"plugin:notification|notify", {{"options", ArgType::Value}}, false, false, RunKind::Sync,
                   [app](const CommandArgs& a) -> Result<Json> {
                     const Json& o = a.values.at("options");
                     send_desktop_notification(app, json_string_or(o, "title"), json_string_or(o, "body"));
                     return Json(nullptr);
                   }});

  b.add(CommandDef{"plugin:opener|open_url", {{"url", ArgType::Text}}, false, false, RunKind::Sync,
                   [authority](const CommandArgs& a) -> Result<Json> {
                     const std::string& url = a.text("url");
                     if (!authority || !app::opener_url_allowed(*authority, url)) {
                       return fail(fill(bridge::texts::kUrlNotAllowed, url));
                     }
                     PELLIX_TRY_VOID(open_with_system(url));
                     return Json(nullptr);
                   }});
}

}  // namespace pellix::shell
