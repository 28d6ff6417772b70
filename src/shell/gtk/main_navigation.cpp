#include "src/shell/gtk/main_navigation.hpp"

#include <gio/gio.h>

namespace pellix::shell {

namespace {

struct Guard {
  std::string origin;
  std::shared_ptr<const app::CommandAuthority> authority;
};

void open_outside(const Guard& g, const char* uri) {
  if (uri == nullptr || !g.authority || !app::opener_url_allowed(*g.authority, uri)) return;
  g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const auto* g = static_cast<const Guard*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!new_window && !(link && uri != nullptr && !on_origin(uri, g->origin))) return FALSE;
  webkit_policy_decision_ignore(decision);
  open_outside(*g, uri);
  return TRUE;
}

}  // namespace

bool on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || uri.rfind(origin, 0) != 0) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

void keep_main_on_ui(WebKitWebView* view, std::string ui_origin, std::shared_ptr<const app::CommandAuthority> authority) {
  auto* guard = new Guard{std::move(ui_origin), std::move(authority)};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide), guard,
                        [](gpointer p, GClosure*) { delete static_cast<Guard*>(p); }, GConnectFlags(0));
}

}  // namespace pellix::shell
