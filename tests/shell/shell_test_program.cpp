// The desktop program with a control socket for the tests (never shipped):
// PELLIX_TEST_CONTROL names a unix socket that takes one JSON line per
// connection and answers one: {"op":"eval","script":..} runs an async
// function body in the page of `main`, {"op":"close-main"} closes `main` as
// the system would, {"op":"tray","id":..} picks a tray item, {"op":"state"}
// tells whether `main` is visible, {"op":"task-push"} announces a task from a
// node thread, {"op":"mock-media"} gives `main` WebKit's stand-in microphone
// and camera (Xvfb has no capture devices), {"op":"bare-view","url":..} opens a
// second window whose view gets the bridge of `main` (and its label) but not
// its navigation guard, to try the bridge's own allow-list on any document,
// {"op":"post","label":..,"cmd":..} posts a call with that view's real token from
// its current document, {"op":"agent-ask","dir":..,"question":..} runs an agent
// session in `dir` whose model asks the user one question,
// {"op":"session-browser","sid":..,"url":..} starts the session browser of a
// test sid on that page (browser.open, answered with the tool's outcome),
// {"op":"session-browser-close","sid":..} closes it.
// PELLIX_TEST_SWEEP_MARK is a file the exit sweep appends to;
// PELLIX_TEST_OPENER_LOG gets one line per address the system opener was
// asked to open (no browser is started).
// PELLIX_TEST_PICK_FOLDER is the folder every folder dialog answers at once.
// The updater checks PELLIX_TEST_UPDATE_ENDPOINT (else a closed loopback
// port, never the maker's host) with the key PELLIX_TEST_UPDATE_PUBKEY and
// the CAs of PELLIX_TEST_UPDATE_CA, at once after set-up;
// PELLIX_TEST_NOTIFY_EARLY sends a notification before set-up stores the handle.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "src/base/json.hpp"
#include "src/node/browser_ctrl/browser_tool.hpp"
#include "src/node/cloud/node_services.hpp"
#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/config.hpp"
#include "src/node/node_ctx.hpp"
#include "src/node/task_push.hpp"
#include "src/shell/bridge/bridge_pages.hpp"
#include "src/shell/gtk/app_main.hpp"
#include "src/shell/gtk/desktop_dialogs.hpp"
#include "src/shell/gtk/desktop_notify.hpp"
#include "src/shell/gtk/page_bridge.hpp"
#include "src/shell/gtk/self_update.hpp"
#include "src/shell/gtk/shell_features.hpp"
#include "src/shell/gtk/system_opener.hpp"
#include "src/shell/gtk/tray.hpp"
#include "src/shell/gtk/ui_dispatch.hpp"

namespace {

using pellix::Json;

void answer(GSocketConnection* conn, const Json& reply) {
  const std::string line = pellix::dump_json(reply) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
  g_object_unref(conn);
}

void on_eval_done(GObject* source, GAsyncResult* res, gpointer data) {
  auto* conn = static_cast<GSocketConnection*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
  if (v == nullptr) {
    answer(conn, Json{{"error", err != nullptr ? err->message : "eval failed"}});
    g_clear_error(&err);
    return;
  }
  char* text = jsc_value_to_json(v, 0);
  auto parsed = pellix::parse_json(text != nullptr ? text : "null");
  g_free(text);
  g_object_unref(v);
  answer(conn, Json{{"value", parsed ? *parsed : Json(nullptr)}});
}

// A session of the real runner, with the notifications set-up installed and a
// model that asks one question, then waits for the stop.
void start_asking_session(const std::filesystem::path& dir, const std::string& question) {
  static auto* pool = new boost::asio::thread_pool(2);
  static auto* uplink = new std::shared_ptr<pellix::node::FrameQueue>(pellix::node::FrameQueue::create(pool->get_executor()));
  namespace agent = pellix::node::agent;
  agent::RunnerBackends b = *agent::runner_backends();
  auto asked = std::make_shared<std::atomic<bool>>(false);
  b.run_llm_turn = [question, asked](agent::LlmTurnRequest req) -> agent::Task<agent::LlmTurnResult> {
    if (!asked->exchange(true)) {
      // The model's markup names the tool first.
      const std::string call = R"({"tool":"ask_user","args":{"question":)" + pellix::dump_json(Json(question)) + "}}";
      co_return agent::LlmTurnResult::replied(agent::LlmReply{call, 1, false, 0});
    }
    co_await agent::stop_requested(req.stop);
    co_return agent::LlmTurnResult::stopped();
  };
  b.post_report = [](const pellix::node::NodeCtxPtr&, std::string, pellix::node::TaskReport) {};
  agent::install_runner_backends(std::move(b));
  auto ctx = std::make_shared<pellix::node::NodeCtx>();
  ctx->name = "test-pc";
  ctx->dir = dir;
  ctx->store = pellix::node::make_config_store(dir / "home-node.toml");
  agent::handle_agent_task(ctx, pellix::node::FrameSender(*uplink), "t-ask", "agent_start",
                           Json{{"session_id", "s-ask"}, {"share", "work"}, {"inputs", Json::array({"问我"})}},
                           pool->get_executor());
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer) {
  g_object_ref(conn);
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  char* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
  g_object_unref(in);
  auto req = pellix::parse_json(line != nullptr ? line : "");
  g_free(line);
  if (!req) {
    answer(conn, Json{{"error", "bad request"}});
    return TRUE;
  }
  const std::string op = pellix::json_string_or(*req, "op");
  GtkWindow* main = pellix::shell::shell_window("main");
  if (op == "eval") {
    WebKitWebView* view = pellix::shell::shell_view(pellix::json_string_or(*req, "label", "main"));
    if (view == nullptr) {
      answer(conn, Json{{"error", "no such view"}});
      return TRUE;
    }
    const std::string body = pellix::json_string_or(*req, "script");
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, conn);
  } else if (op == "close-main") {
    if (main != nullptr) gtk_window_close(main);
    answer(conn, Json{{"value", main != nullptr}});
  } else if (op == "tray") {
    answer(conn, Json{{"value", pellix::shell::on_tray_menu(pellix::json_string_or(*req, "id"))}});
  } else if (op == "task-push") {
    std::thread([] { pellix::node::emit_task_push(); }).detach();
    answer(conn, Json{{"value", true}});
  } else if (op == "mock-media") {
    WebKitWebView* view = pellix::shell::shell_view("main");
    if (view != nullptr) webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    answer(conn, Json{{"value", view != nullptr}});
  } else if (op == "bare-view") {
    const char* port = std::getenv("PELLIX_UI_PORT");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    pellix::shell::attach_page_bridge(
        "main", GTK_WINDOW(window), WEBKIT_WEB_VIEW(view),
        pellix::shell::bridge::loopback_ui_pages(std::string("http://127.0.0.1:") + (port != nullptr ? port : "")));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), pellix::json_string_or(*req, "url").c_str());
    gtk_widget_show_all(window);
    answer(conn, Json{{"value", true}});
  } else if (op == "post") {
    const std::string label = pellix::json_string_or(*req, "label", "main");
    WebKitWebView* view = pellix::shell::shell_view(label);
    if (view == nullptr) {
      answer(conn, Json{{"error", "no such view"}});
      return TRUE;
    }
    const Json message{{"token", pellix::shell::page_bridge_token(label)},
                       {"cmd", pellix::json_string_or(*req, "cmd")},
                       {"args", Json::object()}};
    const std::string body = "return JSON.parse(await window.webkit.messageHandlers.pellixBridge.postMessage(" +
                             pellix::dump_json(Json(pellix::dump_json(message))) + "));";
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_eval_done, conn);
  } else if (op == "agent-ask") {
    start_asking_session(pellix::json_string_or(*req, "dir"), pellix::json_string_or(*req, "question"));
    answer(conn, Json{{"value", true}});
  } else if (op == "session-browser") {
    const std::string sid = pellix::json_string_or(*req, "sid");
    const std::string url = pellix::json_string_or(*req, "url");
    std::thread([conn, sid, url] {
      static auto* pool = new boost::asio::thread_pool(1);
      auto opened = boost::asio::co_spawn(*pool,
                                          pellix::node::browser_ctrl::run_browser_tool({}, sid, "browser.open",
                                                                                       Json{{"url", url}}),
                                          boost::asio::use_future)
                        .get();
      Json reply = opened.ok ? Json{{"value", opened.value}} : Json{{"error", opened.error}};
      pellix::shell::ui_dispatch([conn, reply] { answer(conn, reply); });
    }).detach();
  } else if (op == "session-browser-close") {
    const std::string sid = pellix::json_string_or(*req, "sid");
    std::thread([conn, sid] {
      static auto* pool = new boost::asio::thread_pool(1);
      boost::asio::co_spawn(*pool, pellix::node::browser_ctrl::close_session_browser(sid), boost::asio::use_future).get();
      pellix::shell::ui_dispatch([conn] { answer(conn, Json{{"value", true}}); });
    }).detach();
  } else if (op == "state") {
    GtkWindow* pip = pellix::shell::shell_window("browser-pip");
    answer(conn, Json{{"visible", main != nullptr && gtk_widget_get_visible(GTK_WIDGET(main))},
                      {"pip", pip != nullptr}});
  } else {
    answer(conn, Json{{"error", "unknown op"}});
  }
  return TRUE;
}

void start_control(GtkApplication*) {
  const char* path = std::getenv("PELLIX_TEST_CONTROL");
  if (path == nullptr) return;
  GSocketService* service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path);
  g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                nullptr, nullptr, nullptr);
  g_object_unref(addr);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
}

// The exit sweep leaves a mark instead of ending browsers. Installed after the
// set-up, which puts the real browser services in place.
void mark_sweeps() {
  const char* mark = std::getenv("PELLIX_TEST_SWEEP_MARK");
  if (mark == nullptr) return;
  pellix::node::NodeServices services = *pellix::node::node_services();
  std::string path = mark;
  services.sweep_automation_browsers = [path](bool kill_all) {
    std::ofstream(path, std::ios::app) << "sweep kill_all=" << (kill_all ? "true" : "false") << "\n";
  };
  pellix::node::install_node_services(std::move(services));
}

}  // namespace

int main(int argc, char** argv) {
  pellix::node::install_node_services(pellix::node::stand_in_node_services());
  if (const char* log = std::getenv("PELLIX_TEST_OPENER_LOG")) {
    std::string path = log;
    pellix::shell::set_system_opener([path](const std::string& url) -> pellix::Status {
      std::ofstream(path, std::ios::app) << url << "\n";
      return {};
    });
  }
  if (const char* folder = std::getenv("PELLIX_TEST_PICK_FOLDER")) {
    std::string picked = folder;
    pellix::shell::set_folder_dialog([picked](std::string_view) { return std::optional<std::string>(picked); });
  }
  pellix::shell::set_after_setup_hook([](GtkApplication* app) {
    mark_sweeps();
    start_control(app);
  });
  pellix::shell::set_update_env_hook([](pellix::shell::updater::UpdateEnv& env) {
    auto get = [](const char* name, const char* fallback) {
      const char* v = std::getenv(name);
      return std::string(v != nullptr ? v : fallback);
    };
    env.settings.endpoint = get("PELLIX_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:1/latest.json?target={{target}}");
    env.settings.pubkey = get("PELLIX_TEST_UPDATE_PUBKEY", env.settings.pubkey.c_str());
    env.settings.ca_file = get("PELLIX_TEST_UPDATE_CA", "");
    env.timings.first_wait = std::chrono::milliseconds(0);
  });
  if (std::getenv("PELLIX_TEST_NOTIFY_EARLY") != nullptr) pellix::shell::notify_desktop("early", "before the handle");
  return pellix::shell::app_main(argc, argv);
}
