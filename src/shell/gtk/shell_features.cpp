#include "src/shell/gtk/shell_features.hpp"

#include <cstdio>

#include "src/app/identity.hpp"
#include "src/base/text_template.hpp"
#include "src/node/browser_ctrl/live_sink.hpp"
#include "src/node/browser_ctrl/texts.hpp"
#include "src/node/task_push.hpp"
#include "src/shell/bridge/app_commands.hpp"
#include "src/shell/bridge/async_runtime.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/gtk/app_scheme.hpp"
#include "src/shell/gtk/desktop_dialogs.hpp"
#include "src/shell/gtk/main_navigation.hpp"
#include "src/shell/gtk/main_window.hpp"
#include "src/shell/gtk/page_bridge.hpp"
#include "src/shell/gtk/pip_window.hpp"
#include "src/shell/gtk/self_update.hpp"
#include "src/shell/gtk/shell_plugins.hpp"
#include "src/shell/gtk/single_instance.hpp"
#include "src/shell/gtk/tray.hpp"
#include "src/shell/gtk/ui_dispatch.hpp"
#include "src/shell/node_ui_state.hpp"

namespace pellix::shell {

namespace {

// Lives with the process.
bridge::AsyncRuntime& async_runtime() {
  static auto* runtime = new bridge::AsyncRuntime();
  return *runtime;
}

struct Prepared {
  std::shared_ptr<const app::CommandAuthority> authority;
  std::string ui_origin;
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

std::function<void(GtkApplication*)>& after_setup_hook() {
  static std::function<void(GtkApplication*)> hook;
  return hook;
}

platform::AutostartEntry autostart_entry() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return platform::AutostartEntry{std::string(app::kIdentifier), std::string(app::kProductName), exe, {}};
}

// Window work belongs to the main thread: handed there, answered from there,
// without a worker waiting for it.
void open_pip_from_worker(const bridge::CommandArgs&, bridge::Responder answer) {
  ui_dispatch([answer = std::move(answer)] { answer(open_pip_window()); });
}

}  // namespace

Status prepare_shell_features(GtkApplication* app, std::uint16_t loopback_port) {
  register_app_scheme();
  PELLIX_TRY(auto resolved, resolve_capability(app::app_capability(loopback_port), app::permission_manifests()));
  auto authority = std::make_shared<const app::CommandAuthority>(std::move(resolved));
  prepared() = Prepared{authority, "http://127.0.0.1:" + std::to_string(loopback_port)};

  bridge::BridgeDeps deps;
  deps.authority = authority;
  deps.run_async = [](std::function<void()> job) { async_runtime().post(std::move(job)); };
  deps.state = []() -> std::shared_ptr<const NodeUiState> {
    const auto* s = node_ui_state_slot().peek();
    return s != nullptr ? *s : nullptr;
  };
  deps.app = AppHandle{app};
  auto b = std::make_shared<bridge::CommandBridge>(std::move(deps));

  bridge::AppCommandDeps commands;
  commands.credentials = platform::make_system_credential_store(std::string(app::kCredentialService));
  commands.autostart = autostart_entry();
  commands.open_pip_window = open_pip_from_worker;
  commands.pick_folder = pick_folder;
  commands.open_file = open_file_with_system;
  commands.install_update = [](const bridge::CommandArgs&) { return run_install_update(); };
  bridge::register_app_commands(*b, std::move(commands));
  register_shell_plugins(*b, app, authority);
  set_command_bridge(std::move(b));
  return {};
}

void attach_main_view(GtkWidget* window, WebKitWebView* view) {
  auto pages = bridge::loopback_ui_pages(prepared().ui_origin);
  attach_page_bridge("main", GTK_WINDOW(window), view, pages);
  keep_main_on_ui(view, MainNavigation{prepared().ui_origin, std::move(pages), prepared().authority});
}

Status finish_shell_features(GtkApplication* app) {
  PELLIX_TRY_VOID(create_tray(app));

  // On at every start; the page's choice lasts until the next one.
  if (Status st = platform::autostart_enable(autostart_entry()); !st) {
    const std::string line = fill(bridge::texts::kAutostartOnFailed, st.error()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  node::set_task_push_hook([] {
    if (app_handle_slot().peek() == nullptr) return;
    ui_dispatch([] { emit_page_event(std::string(bridge::texts::kTaskPushEvent), nullptr); });
  });

  // Live view: frames to the live-view window only, one at a time (the next
  // is acked once this one reached the window); browser-live to every window.
  node::browser_ctrl::LiveSink live;
  live.live = [](const std::string& sid, bool on) {
    if (app_handle_slot().peek() == nullptr) return;
    Json payload = {{"sid", sid}, {"on", on}};
    ui_dispatch([payload] { emit_page_event(std::string(node::browser_ctrl::texts::kLiveEvent), payload); });
  };
  live.frame = [](node::browser_ctrl::LiveFrame frame, std::function<void()> taken) {
    if (app_handle_slot().peek() == nullptr) {
      taken();
      return;
    }
    ui_dispatch([frame = std::move(frame), taken = std::move(taken)] {
      emit_page_event(std::string(node::browser_ctrl::texts::kFrameEvent), node::browser_ctrl::live_frame_json(frame),
                      std::string(node::browser_ctrl::texts::kPipWindow));
      taken();
    });
  };
  node::browser_ctrl::set_live_sink(std::move(live));

  serve_second_starts(show_main_window);

  if (auto& hook = after_setup_hook()) hook(app);
  return {};
}

void set_after_setup_hook(std::function<void(GtkApplication*)> hook) { after_setup_hook() = std::move(hook); }

}  // namespace pellix::shell
