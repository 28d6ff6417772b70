#include "src/shell/gtk/main_navigation.hpp"

#include "src/shell/gtk/system_opener.hpp"

namespace pellix::shell {

namespace {

bool is_web_address(std::string_view uri) { return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0; }

void open_outside(const MainNavigation& rules, std::string_view uri) {
  if (!is_web_address(uri) || on_origin(uri, rules.ui_origin)) return;
  if (!rules.authority || !app::opener_url_allowed(*rules.authority, uri)) return;
  (void)open_with_system(std::string(uri));  // the opener's failures are the desktop's
}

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
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::is_bridge_page(rules->pages, uri)) {
    return FALSE;  // the UI itself: a reload, a fragment, a way back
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
  auto* owned = new MainNavigation(std::move(rules));
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide), owned,
                        [](gpointer p, GClosure*) { delete static_cast<MainNavigation*>(p); }, GConnectFlags(0));
}

}  // namespace pellix::shell
