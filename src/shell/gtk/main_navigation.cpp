/*
 * Decides whether a navigation of the view goes on, becomes a download or is refused, and passes
 * refused web addresses to the system opener. keep_main_on_ui connects on_decide to the view and
 * on_download_started to the view's context. A blob that on_decide turns into a download comes
 * back through on_download_started, which lets on_decide_destination choose the file.
 */
#include "src/shell/gtk/main_navigation.hpp"

#include <glib.h>

#include <filesystem>

#include "src/shell/download_target.hpp"
#include "src/shell/gtk/system_opener.hpp"

namespace pellix::shell {

namespace {

bool is_web_address(std::string_view uri) { return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0; }

// A blob the page made itself ("blob:{ui origin}/…"): a download the page started.
bool is_page_blob(std::string_view uri, std::string_view origin) {
  constexpr std::string_view kBlob = "blob:";
  return uri.rfind(kBlob, 0) == 0 && on_origin(uri.substr(kBlob.size()), origin);
}

std::filesystem::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto dir = download_folder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A null suggestion becomes an empty name, since a string view must not be built from a null
  // pointer.
  const auto path = unused_download_path(dir, plain_download_name(suggested != nullptr ? suggested : ""));
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The unused name was picked a moment ago; with overwriting off, a file that appears under it
  // meanwhile is not replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

void open_outside(const MainNavigation& rules, std::string_view uri) {
  // An address on the UI's own origin that was refused as a page must not open outside either.
  if (!is_web_address(uri) || on_origin(uri, rules.ui_origin)) return;
  // A missing authority counts as a refusal, not as an open scope.
  if (!rules.authority || !app::opener_url_allowed(*rules.authority, uri)) return;
  (void)open_with_system(std::string(uri));  // the opener's failures are the desktop's
}

// FALSE leaves the decision to WebKit's default handling; TRUE says it was made here.
gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const auto* rules = static_cast<const MainNavigation*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view uri = raw != nullptr ? raw : "";
  // The type is tested again because a new window is refused even when it leads to one of the UI's
  // own pages.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::is_bridge_page(rules->pages, uri)) {
    return FALSE;  // the UI itself: a reload, a fragment, a way back
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_blob(uri, rules->ui_origin)) {
    webkit_policy_decision_download(decision);  // saved, never shown in `main`
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  open_outside(*rules, uri);
  return TRUE;
}

}  // namespace

bool on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || uri.rfind(origin, 0) != 0) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

void keep_main_on_ui(WebKitWebView* view, MainNavigation rules) {
  // The signal connection owns this copy; its destroy notify deletes it once the handler is gone.
  auto* owned = new MainNavigation(std::move(rules));
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide), owned,
                        [](gpointer p, GClosure*) { delete static_cast<MainNavigation*>(p); }, GConnectFlags(0));
  g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace pellix::shell
