/*
 * Builds, once per process, the table that maps a manifest key to the permissions the app's own
 * commands, the shell core's modules and the plugins define. The public accessor runs the builder
 * on its first call. The builder feeds literal command lists through one helper, which makes the
 * allow and deny entries and the default set. The "core" and opener entries get extra hand-written
 * parts, and the app's own manifest follows a separate path because two of its ids are irregular.
 * Ids are derived from command names, so a misspelt name in a list yields a well-formed id that
 * matches no command.
 */
#include "src/app/permission_manifests.hpp"

#include <algorithm>

namespace pellix::app {

namespace {

using Names = std::vector<std::string>;

// Takes its argument by value and edits that copy, so the caller keeps the underscored command
// name: "is_always_on_top" gives "is-always-on-top".
std::string dashed(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// The deny id comes from the caller because app_manifest needs two that break the usual rule,
// while the allow id always follows it. Both entries carry the command in its underscored form;
// only the ids are dashed. Each map key equals the identifier stored under it, and a repeated
// command simply overwrites its own pair.
void add_pair(Manifest& m, const std::string& command, const std::string& deny_id) {
  const std::string allow_id = allow_permission_id(command);
  m.permissions[allow_id] = Permission{allow_id, {command}, {}, std::nullopt};
  m.permissions[deny_id] = Permission{deny_id, {}, {command}, std::nullopt};
}

// A module or plugin manifest: a pair per command, a default set of the
// allow permissions of `defaults` in that order.
Manifest module_manifest(const Names& commands, const Names& defaults) {
  // The order of `commands` has no effect, since permissions land in a sorted map, but the order
  // of `defaults` survives in the member vector. Nothing checks that a default also occurs in
  // `commands`; a name found only in `defaults` would become a member id with no permission behind
  // it.
  Manifest m;
  for (const auto& c : commands) add_pair(m, c, deny_permission_id(c));
  PermissionSet set{"default", "", {}};
  for (const auto& c : defaults) set.members.push_back(allow_permission_id(c));
  m.default_set = std::move(set);
  return m;
}

// Leaves default_set empty, unlike the other manifests, so code that reads default_set must test
// it before use.
Manifest app_manifest() {
  Manifest m;
  // land_check has no pair: the capability grants it by its command key.
  static const Names commands = {
      "accounts_list", "accounts_remove", "add_share", "autostart_set", "autostart_state", "browser_live_now",
      "browser_pip_input", "browser_pip_open", "browser_state", "browser_viewport", "douyin_login_start",
      "get_state", "install_update", "node_join", "open_artifact", "open_project_dir", "read_screen_image",
      "remove_share", "secure_del", "secure_get", "secure_set", "set_mode", "set_node_mode", "set_node_switch",
      "update_state", "verify_profile_set", "verify_profiles"};
  for (const auto& c : commands) {
    // These two deny ids were published with the command's own underscores.
    const bool raw = c == "open_project_dir" || c == "read_screen_image";
    // For "open_project_dir" this gives "deny-open_project_dir" beside "allow-open-project-dir";
    // for "get_state" it gives "deny-get-state" beside "allow-get-state".
    add_pair(m, c, raw ? "deny-" + c : deny_permission_id(c));
  }
  return m;
}

// The keys are also the prefixes used in qualified member ids, so renaming one here breaks
// references such as "core:window:default".
std::map<std::string, Manifest> build() {
  std::map<std::string, Manifest> all;
  all[kAppManifestKey] = app_manifest();

  // This manifest owns no permissions. Its default set only forwards to the default sets of the
  // nine "core:" manifests filled in below, so a new core module needs both its own entry and a
  // member here.
  Manifest core;
  core.default_set = PermissionSet{
      "default",
      "",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}};
  all["core"] = std::move(core);

  // Half of the 16 commands are in the default set: the queries and the listener pair. Exiting,
  // hiding or showing the app, theme and dock changes, the default icon and the data stores need
  // their own permission to be named.
  all["core:app"] = module_manifest(
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
       "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
       "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
      {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
       "supports_multiple_windows"});
  // The default set covers the whole command list here, and likewise for image, menu, path,
  // resources and tray. A command added to one of those must go into both lists to keep that true.
  all["core:event"] = module_manifest({"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"});
  all["core:image"] = module_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                                      {"new", "from_bytes", "from_path", "rgba", "size"});
  all["core:menu"] = module_manifest(
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
       "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
       "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
       "text"},
      {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
       "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
       "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"});
  all["core:path"] = module_manifest(
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
      {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  all["core:resources"] = module_manifest({"close"}, {"close"});
  all["core:tray"] = module_manifest(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
       "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
       "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"});
  // Only 4 of the 18 commands are defaults. Creating, closing, moving, zooming or printing a
  // webview is left out.
  all["core:webview"] = module_manifest(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
       "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
       "webview_hide", "webview_position", "webview_show", "webview_size"},
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  // The defaults are queries, with internal_toggle_maximize as the one command that changes a
  // window. Setters, close, destroy and dragging are outside the set; the dragging permission, for
  // instance, has the qualified id "core:window:allow-start-dragging".
  all["core:window"] = module_manifest(
      {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
       "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
       "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
       "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
       "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
       "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
       "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
       "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
       "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
       "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
       "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
       "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
       "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
       "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
      {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
       "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
       "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
       "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
       "activity_name", "scene_identifier", "internal_toggle_maximize"});
  all["autostart"] = module_manifest({"disable", "enable", "is_enabled"}, {"enable", "disable", "is_enabled"});
  const Names notification = {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                              "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                              "permission_state", "register_action_types", "register_listener", "remove_active",
                              "remove_listener", "request_permission", "show"};
  // All 17 commands are in the default set; the second list differs from the first only in order.
  all["notification"] = module_manifest(
      notification,
      {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
       "remove_listener", "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show",
       "batch", "list_channels", "delete_channel", "create_channel", "permission_state"});

  // open_path gets its allow and deny pair but stays out of the default set, so opening a path has
  // to be granted by name.
  Manifest opener = module_manifest({"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"});
  std::vector<Json> urls;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.push_back(Json{{"url", u}});
  // A scope-only permission: both command lists are empty and only allowed_scope is set. It is
  // stored directly rather than through add_pair, so it has no deny counterpart.
  opener.permissions["allow-default-urls"] = Permission{"allow-default-urls", {}, {}, std::move(urls)};
  // Dereferencing default_set holds because module_manifest always fills it. The set now reads
  // allow-open-url, allow-reveal-item-in-dir, allow-default-urls, which joins the open_url command
  // to the addresses in its scope.
  opener.default_set->members.push_back("allow-default-urls");
  all["opener"] = std::move(opener);

  all["updater"] = module_manifest({"check", "download", "download_and_install", "install"},
                                   {"check", "download", "install", "download_and_install"});
  return all;
}

}  // namespace

// A command without underscores passes through unchanged, so "notify" gives "allow-notify". Stored
// ids and lookups should both come from here, or they can drift apart.
std::string allow_permission_id(const std::string& command) { return "allow-" + dashed(command); }
std::string deny_permission_id(const std::string& command) { return "deny-" + dashed(command); }

// The function-local static is initialised by the first caller while concurrent callers wait, and
// the reference stays valid until static destruction. The map is const, so look keys up with find
// or at; operator[] does not compile on it.
const std::map<std::string, Manifest>& permission_manifests() {
  static const std::map<std::string, Manifest> all = build();
  return all;
}

}  // namespace pellix::app
