#include "src/shell/bridge/app_commands.hpp"

#include "src/app/identity.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/browser/browser_tasks.hpp"
#include "src/node/browser_ctrl/live_commands.hpp"
#include "src/node/cloud/node_join.hpp"
#include "src/node/config.hpp"
#include "src/node/node_status.hpp"
#include "src/node/tools/douyin_profile.hpp"
#include "src/shell/bridge/texts.hpp"
#include "src/shell/pending_update.hpp"

namespace pellix::shell::bridge {

namespace {

using A = ArgType;

CommandDef def(std::string key, std::vector<ArgSpec> args, bool state, bool app, RunKind run, CommandBody body) {
  return CommandDef{std::move(key), std::move(args), state, app, run, std::move(body)};
}

CommandBody not_yet(const std::string& key) {
  return [key](const CommandArgs&) -> Result<Json> { return fail(fill(texts::kNotYetAvailable, key)); };
}

// A long body: answered later from a thread of its own.
CommandDef long_def(std::string key, std::vector<ArgSpec> args, bool state, bool app, CommandBody body) {
  CommandDef d{key, std::move(args), state, app, RunKind::Later, nullptr, nullptr};
  d.later = answer_from_own_thread(std::move(key), std::move(body));
  return d;
}

}  // namespace

Json shares_json(const std::vector<node::FsShare>& shares) {
  Json out = Json::array();
  for (const auto& s : shares) out.push_back(Json{{"name", s.name}, {"path", s.path}, {"mode", s.mode}});
  return out;
}

Json node_state_answer(const NodeUiState& state) {
  node::ConfigStore& store = *state.store;
  const Json shares = shares_json(node::load_config_or_default(store));
  const node::NodeStateRead seen = node::read_node_state(state.node_dir);
  const bool joined = !utf8::trim(node::cached_config(store).server.token).empty();
  auto cfg = node::load_config(store);
  const bool full = cfg && cfg->node.mode == "full";
  return Json{{"ok", true},
              {"joined", joined},
              {"online", seen.online},
              {"device", seen.name},
              {"shares", shares},
              {"mode", full ? "full" : "default"},
              {"agentTasks", cfg ? cfg->node.agent_tasks : true},
              {"browserTasks", cfg ? cfg->node.browser_tasks : false}};
}

Result<Json> join_node(const NodeJoinFn& join, const NodeUiState& state, std::string_view login_token) {
  PELLIX_TRY_VOID(join(state.moxdal_url, state.local_data_dir, login_token));
  return node_state_answer(state);
}

Result<Json> secure_get(platform::CredentialStore& store, std::string_view service, std::string_view key) {
  if (Status st = platform::check_credential_key(service, key); !st) {
    return fail(fill(texts::kCredentialOpenFailed, st.error()));
  }
  auto got = store.get(key);
  if (!got) return fail(fill(texts::kCredentialReadFailed, got.error()));
  if (!*got) return Json(nullptr);
  return Json(**got);
}

Result<Json> secure_set(platform::CredentialStore& store, std::string_view service, std::string_view key,
                        std::string_view value) {
  if (Status st = platform::check_credential_key(service, key); !st) {
    return fail(fill(texts::kCredentialOpenFailed, st.error()));
  }
  // An over-long value is refused before the store is touched: what is stored stays.
  if (Status st = platform::check_credential_value(value); !st) {
    return fail(fill(texts::kCredentialWriteFailed, st.error()));
  }
  if (store.set(key, value)) return Json(nullptr);
  (void)store.del(key);
  if (Status again = store.set(key, value); !again) return fail(fill(texts::kCredentialWriteFailed, again.error()));
  return Json(nullptr);
}

Result<Json> secure_del(platform::CredentialStore& store, std::string_view service, std::string_view key) {
  if (Status st = platform::check_credential_key(service, key); !st) {
    return fail(fill(texts::kCredentialOpenFailed, st.error()));
  }
  if (Status st = store.del(key); !st) return fail(fill(texts::kCredentialDeleteFailed, st.error()));
  return Json(nullptr);
}

void register_app_commands(CommandBridge& bridge, AppCommandDeps deps) {
  const auto S = RunKind::Sync;
  const auto As = RunKind::Async;
  auto creds = deps.credentials;
  const std::string service(app::kCredentialService);
  auto entry = std::make_shared<const platform::AutostartEntry>(deps.autostart);

  bridge.add(def("get_state", {}, true, false, S,
                 [](const CommandArgs& a) -> Result<Json> { return node_state_answer(*a.state); }));
  NodeJoinFn join = deps.node_join ? deps.node_join
                                    : [](std::string_view origin, const std::filesystem::path& dir,
                                         std::string_view token) { return node::node_join(origin, dir, token); };
  bridge.add(long_def("node_join", {{"jwt", A::Text}}, true, false, [join](const CommandArgs& a) {
    return join_node(join, *a.state, a.text("jwt"));
  }));
  bridge.add(def("set_node_switch", {{"kind", A::Text}, {"on", A::Bool}}, true, false, S, [](const CommandArgs& a) {
    return set_node_switch(*a.state, a.text("kind"), a.flag("on"));
  }));
  bridge.add(def("set_node_mode", {{"mode", A::Text}}, true, false, S,
                 [](const CommandArgs& a) { return set_node_mode(*a.state, a.text("mode")); }));
  bridge.add(def("add_share", {}, true, false, S,
                 [pick = deps.pick_folder](const CommandArgs& a) { return add_share(*a.state, pick); }));
  bridge.add(def("remove_share", {{"name", A::Text}}, true, false, S,
                 [](const CommandArgs& a) { return remove_share(*a.state, a.text("name")); }));
  bridge.add(def("set_mode", {{"name", A::Text}, {"mode", A::Text}}, true, false, S, [](const CommandArgs& a) {
    return set_share_mode(*a.state, a.text("name"), a.text("mode"));
  }));

  bridge.add(def("open_project_dir", {{"share", A::Text}, {"path", A::Text}}, true, false, S,
                 [](const CommandArgs& a) { return open_project_dir(*a.state, a.text("share"), a.text("path")); }));
  bridge.add(long_def("land_check", {{"share", A::Text}, {"path", A::Text}}, true, false,
                      [](const CommandArgs& a) { return land_check(*a.state, a.text("share"), a.text("path")); }));
  bridge.add(def("read_screen_image", {{"name", A::Text}}, true, false, S,
                 [](const CommandArgs& a) { return read_screen_image(*a.state, a.text("name")); }));
  bridge.add(def("open_artifact", {{"name", A::Text}, {"b64", A::Text}}, false, true, S,
                 [open = deps.open_file](const CommandArgs& a) {
                   return open_artifact(open, a.text("name"), a.text("b64"));
                 }));
  bridge.add(def("verify_profiles", {}, true, false, S,
                 [](const CommandArgs& a) { return verify_profiles(*a.state); }));
  bridge.add(def("verify_profile_set", {{"share", A::Text}, {"tier", A::Text}, {"mode", A::Text}, {"cmd", A::Text}},
                 true, false, S, [](const CommandArgs& a) {
                   return verify_profile_set(*a.state, a.text("share"), a.text("tier"), a.text("mode"), a.text("cmd"));
                 }));

  bridge.add(def("accounts_list", {}, false, false, S,
                 [](const CommandArgs&) -> Result<Json> { return accounts_list(); }));
  DouyinLoginReset reset = deps.reset_douyin_login ? deps.reset_douyin_login : DouyinLoginReset(tools::reset_douyin_login);
  DouyinQrLogin login = deps.douyin_qr_login ? deps.douyin_qr_login : DouyinQrLogin(node::browser::run_douyin_qr_login);
  bridge.add(def("accounts_remove", {{"id", A::Text}}, false, false, S,
                 [reset](const CommandArgs& a) {
                   return accounts_remove(reset, a.text("id"));
                 }));
  // The scan may take minutes: the login holds a thread of its own, never a worker.
  bridge.add(long_def("douyin_login_start", {}, false, false,
                      [login](const CommandArgs&) { return douyin_login(login); }));

  bridge.add(def("secure_get", {{"key", A::Text}}, false, false, S, [creds, service](const CommandArgs& a) {
    return secure_get(*creds, service, a.text("key"));
  }));
  bridge.add(def("secure_set", {{"key", A::Text}, {"value", A::Text}}, false, false, S,
                 [creds, service](const CommandArgs& a) {
                   return secure_set(*creds, service, a.text("key"), a.text("value"));
                 }));
  bridge.add(def("secure_del", {{"key", A::Text}}, false, false, S, [creds, service](const CommandArgs& a) {
    return secure_del(*creds, service, a.text("key"));
  }));
  bridge.add(def("autostart_state", {}, false, true, S, [entry](const CommandArgs&) -> Result<Json> {
    PELLIX_TRY(bool on, platform::autostart_enabled(*entry));
    return Json(on);
  }));
  bridge.add(def("autostart_set", {{"on", A::Bool}}, false, true, S, [entry](const CommandArgs& a) -> Result<Json> {
    PELLIX_TRY_VOID(a.flag("on") ? platform::autostart_enable(*entry) : platform::autostart_disable(*entry));
    return Json(nullptr);
  }));

  bridge.add(def("update_state", {}, false, false, S, [](const CommandArgs&) -> Result<Json> {
    auto pending = pending_update_get();
    return pending ? Json(*pending) : Json(nullptr);
  }));
  bridge.add(long_def("install_update", {}, false, true,
                      deps.install_update ? deps.install_update : not_yet("install_update")));

  bridge.add(def("browser_live_now", {}, false, false, S,
                 [](const CommandArgs&) -> Result<Json> { return node::browser_ctrl::browser_live_now(); }));
  CommandDef pip{"browser_pip_open", {}, false, true, RunKind::Later, nullptr, deps.open_pip_window};
  if (!pip.later) {
    pip.later = [](const CommandArgs&, Responder answer) { answer(fail(fill(texts::kPipOpenFailed, "no window system"))); };
  }
  bridge.add(std::move(pip));
  // Each waits at most the live-view command limit, so a hung page never holds a worker for long.
  bridge.add(def("browser_state", {{"sid", A::Text}}, false, false, As, [](const CommandArgs& a) {
    return node::browser_ctrl::browser_state(a.text("sid"));
  }));
  bridge.add(def("browser_viewport", {{"sid", A::Text}, {"width", A::U32}, {"height", A::U32}}, false, false, As,
                 [](const CommandArgs& a) {
                   return node::browser_ctrl::browser_viewport(a.text("sid"), a.u32("width"), a.u32("height"));
                 }));
  bridge.add(def("browser_pip_input", {{"sid", A::Text}, {"args", A::Value}}, false, false, As,
                 [](const CommandArgs& a) {
                   return node::browser_ctrl::browser_pip_input(a.text("sid"), a.values.at("args"));
                 }));
}

}  // namespace pellix::shell::bridge
