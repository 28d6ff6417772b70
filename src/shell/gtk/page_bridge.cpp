/*
 * Carries calls from a page to the CommandBridge and events back to the page. attach_page_bridge
 * makes one ViewEntry that the signal handlers share: on_load_changed keeps its document address
 * current, on_message checks and forwards calls by it, on_configure reports new sizes and
 * on_window_destroyed frees it. An answer that arrives on another thread returns through
 * ui_dispatch. set_command_bridge must run on the main thread, because it records the thread that
 * answers are compared with.
 */
#include "src/shell/gtk/page_bridge.hpp"

#include <map>
#include <thread>
#include <vector>

#include "src/app/capability.hpp"
#include "src/base/text_template.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/ui_dispatch.hpp"

namespace pellix::shell {

namespace {

constexpr const char* kHandlerName = "pellixBridge";
// A call larger than this is refused before it is parsed.
constexpr std::size_t kMaxCallBytes = 64u << 20;

// The allow-list check at document start sees the address the document was
// loaded from (no page script has run yet); WebKit's own allow-list cannot
// tell ports apart.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__PELLIX_SHELL__) return;
  const pages = @PAGES@;
  if (!pages.includes(location.protocol + '//' + location.host + location.pathname)) return;
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellixBridge;
  if (!h) return;
  const post = h.postMessage.bind(h);
  const token = '@TOKEN@';
  const listeners = new Map();
  let next = 1;
  const invoke = (cmd, args) => {
    let text;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      text = JSON.stringify({ token, cmd: String(cmd), args: bytes || args === undefined ? {} : args, bytes });
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return post(text).then((reply) => {
      const r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.error;
    });
  };
  const listen = (event, fn) => invoke('plugin:event|listen', { event }).then(() => {
    const id = next++;
    listeners.set(id, { event, fn });
    return () => { listeners.delete(id); };
  });
  const deliver = (event, payload) => {
    for (const l of Array.from(listeners.values())) {
      if (l.event !== event) continue;
      try { l.fn({ event, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };
  const win = (cmd) => () => invoke('plugin:window|' + cmd, {});
  const shell = {
    invoke,
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }),
    }),
    window: Object.freeze({
      startDragging: win('start_dragging'),
      toggleMaximize: win('toggle_maximize'),
      isMaximized: win('is_maximized'),
      minimize: win('minimize'),
      close: win('close'),
      onResized: (fn) => listen('pellix://resize', fn),
    }),
    notification: Object.freeze({
      send: (o) => invoke('plugin:notification|notify', {
        options: { title: String((o && o.title) || ''), body: String((o && o.body) || '') },
      }),
    }),
    opener: Object.freeze({ openUrl: (url) => invoke('plugin:opener|open_url', { url: String(url) }) }),
    app: Object.freeze({ getVersion: () => invoke('plugin:app|version', {}) }),
  };
  Object.defineProperty(shell, '__deliver', { value: deliver });
  Object.defineProperty(window, '__PELLIX_SHELL__', { value: Object.freeze(shell), enumerable: false });
})();)JS";

// Allocated in attach_page_bridge and deleted when the window is destroyed; the map and the signal
// handlers hold plain pointers to it.
struct ViewEntry {
  std::string label;
  std::string token;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bridge::BridgePages pages;
  // Empty until the first load commits. on_message judges a call by this, not by the view's
  // current address.
  std::string document_url;  // of the document the view committed last
};

std::shared_ptr<const bridge::CommandBridge>& the_bridge() {
  static std::shared_ptr<const bridge::CommandBridge> b;
  return b;
}

std::map<std::string, ViewEntry*>& views() {
  static std::map<std::string, ViewEntry*> v;
  return v;
}

// A default id matches no running thread, so until set_command_bridge stores the real one, answers
// take the ui_dispatch path.
std::thread::id& main_thread() {
  static std::thread::id id;
  return id;
}

// The envelope that the script's invoke unpacks: a result of 5 becomes {"ok":true,"value":5} and
// resolves the promise, while an error travels with "ok":false and is thrown.
std::string reply_text(const Result<Json>& r) {
  Json out = r.ok() ? Json{{"ok", true}, {"value", *r}} : Json{{"ok", false}, {"error", r.error()}};
  return dump_json(out);
}

// Hands the answer back to the page on the main thread; owns the reply and context refs.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  // Must run once only, on the main thread: it gives up both references, so a second call would
  // use released objects.
  void finish(const std::string& text) {
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* entry = static_cast<ViewEntry*>(data);
  // The answer may come after this handler has returned, so the reply and the context each get a
  // reference of their own here.
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  auto respond = [pending](Result<Json> r) {
    std::string text = reply_text(r);
    // On the main thread the page is answered at once; from elsewhere the text is built first and
    // only the WebKit calls are queued.
    if (std::this_thread::get_id() == main_thread()) return pending->finish(text);
    ui_dispatch([pending, text = std::move(text)] { pending->finish(text); });
  };

  std::string raw;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    raw = s != nullptr ? s : "";
    g_free(s);
  }
  // The size is tested first, so an oversized text never reaches the parser. The limit is 67108864
  // bytes: a call of just that size is still parsed, one byte more is refused.
  auto msg = raw.size() <= kMaxCallBytes ? parse_json(raw) : Result<Json>(fail("too large"));
  const std::string cmd = msg && msg->is_object() ? json_string_or(*msg, "cmd") : "";
  const auto bridge = the_bridge();
  // The order matters: the message must be known to be an object before its token is read. The
  // refusals share one text, which tells the page the command but not which test failed.
  if (!msg || !msg->is_object() || !bridge || json_string_or(*msg, "token") != entry->token ||
      !bridge::is_bridge_page(entry->pages, entry->document_url)) {
    respond(fail(fill(bridge::texts::kNotAllowedByAcl, cmd)));
    return TRUE;
  }
  bridge::BridgeCall call;
  call.command = cmd;
  if (const Json* a = json_member(*msg, "args")) call.args = *a;
  call.bytes_payload = json_bool(*msg, "bytes").value_or(false);
  // The caller's identity is taken from the entry, not from the message, so a page cannot pass for
  // another window.
  call.site.window_label = entry->label;
  call.site.webview_label = entry->label;
  call.site.url = entry->document_url;
  call.site.local = app::is_app_page_url(call.site.url);
  bridge->call(std::move(call), std::move(respond));
  return TRUE;
}

// GTK sends this event for moves as well, so the last size is remembered: moving an 800 × 600
// window emits nothing, widening it to 900 emits one event. FALSE lets GTK's own handling go on.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* ev, gpointer data) {
  auto* entry = static_cast<ViewEntry*>(data);
  static std::map<GtkWidget*, std::pair<int, int>> last;
  auto size = std::make_pair(ev->width, ev->height);
  if (last[widget] != size) {
    last[widget] = size;
    emit_page_event(std::string(bridge::texts::kResizeEvent), Json{{"width", ev->width}, {"height", ev->height}},
                    entry->label);
  }
  return FALSE;
}

// The address of the document that calls from now on: set when a load
// commits, so neither history.replaceState nor a fragment change moves it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Before the commit the previous document is still the one in place, so its address has to stay.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<ViewEntry*>(data)->document_url = uri != nullptr ? uri : "";
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* entry = static_cast<ViewEntry*>(data);
  auto it = views().find(entry->label);
  // A later attach may have put another entry under the same label; that one must stay in the map.
  if (it != views().end() && it->second == entry) views().erase(it);
  delete entry;
}

}  // namespace

// Both markers are 7 characters long, hence the fixed length. The pages go in as a JSON array,
// which the script reads as an array literal.
std::string page_bridge_script(const std::string& token, const bridge::BridgePages& pages) {
  std::string s(kScript);
  s.replace(s.find("@PAGES@"), 7, dump_json(Json(pages)));
  s.replace(s.find("@TOKEN@"), 7, token);
  return s;
}

void set_command_bridge(std::shared_ptr<const bridge::CommandBridge> b) {
  main_thread() = std::this_thread::get_id();
  the_bridge() = std::move(b);
}

void attach_page_bridge(const std::string& label, GtkWindow* window, WebKitWebView* view, bridge::BridgePages pages) {
  auto* entry = new ViewEntry{label, "", window, view, std::move(pages), ""};
  char* token = g_uuid_string_random();
  entry->token = token;
  g_free(token);
  views()[label] = entry;

  std::vector<std::string> patterns;
  for (const auto& page : entry->pages) patterns.push_back(bridge::user_script_pattern(page));
  // These pointers lead into the strings of patterns, so that vector must be complete first and
  // must not grow afterwards. WebKit reads the list up to the closing null.
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(
      page_bridge_script(entry->token, entry->pages).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so that no message can arrive unheard. The part
  // after "::" must equal kHandlerName.
  g_signal_connect(ucm, "script-message-with-reply-received::pellixBridge", G_CALLBACK(on_message), entry);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), entry);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), entry);
}

GtkWindow* shell_window(const std::string& label) {
  auto it = views().find(label);
  return it == views().end() ? nullptr : it->second->window;
}

std::string page_bridge_token(const std::string& label) {
  auto it = views().find(label);
  return it == views().end() ? "" : it->second->token;
}

WebKitWebView* shell_view(const std::string& label) {
  auto it = views().find(label);
  return it == views().end() ? nullptr : it->second->view;
}

// Name and payload are written as JSON, so quotes inside them cannot end the expression early. The
// && guard makes the call do nothing in a document without the bridge global.
void emit_page_event(const std::string& name, const Json& payload, const std::string& target) {
  const std::string script = "window.__PELLIX_SHELL__&&window.__PELLIX_SHELL__.__deliver(" + dump_json(Json(name)) +
                             "," + dump_json(payload) + ")";
  for (const auto& [label, entry] : views()) {
    if (!target.empty() && label != target) continue;
    webkit_web_view_evaluate_javascript(entry->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace pellix::shell
