#include "src/shell/backend_start.hpp"

#include "src/app/backend_origins.hpp"
#include "src/base/text_template.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/agent/agent_session.hpp"
#include "src/node/agent/runner_backends.hpp"
#include "src/node/browser/browser_tasks.hpp"
#include "src/node/browser_ctrl/browser_tool.hpp"
#include "src/node/cloud/daemon.hpp"
#include "src/node/cloud/node_join.hpp"
#include "src/node/config.hpp"
#include "src/node/node_ctx.hpp"
#include "src/node/douyin_profile_slot.hpp"
#include "src/node/node_log.hpp"
#include "src/node/tools/douyin_profile.hpp"
#include "src/proxy/account_store.hpp"
#include "src/proxy/forwarding.hpp"
#include "src/shell/texts.hpp"

namespace pellix::shell {

void install_session_browsers() {
  node::agent::RunnerBackends b = *node::agent::runner_backends();
  auto tools = std::make_shared<tools::ToolBackends>(*b.tools);
  tools->run_browser_tool = [](const std::filesystem::path& node_dir, const std::string& sid, const std::string& name,
                               const Json& args) {
    return node::browser_ctrl::run_browser_tool(node_dir, sid, name, args);
  };
  b.tools = std::move(tools);
  b.close_session_browser = [](std::string sid) { return node::browser_ctrl::close_session_browser(std::move(sid)); };
  node::agent::install_runner_backends(std::move(b));
}

std::string main_window_url(std::uint16_t port) { return fill(texts::kMainUrl, port); }

Result<StartedBackend> start_backend(const BackendStartOptions& options) {
  const std::filesystem::path& data_dir = options.local_data_dir;
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);

  proxy::load_accounts(data_dir);
  node::set_accounts_provider([] { return proxy::accounts_json(proxy::accounts_store()); });
  node::set_account_record_hooks(
      [](std::string_view id, std::string_view platform, std::string_view nickname, std::string_view avatar_url) {
        proxy::account_store().record_ok(id, platform, nickname, avatar_url);
      },
      [](std::string_view id, bool ok, std::string_view note, std::uint32_t failures) {
        proxy::account_store().record_check(id, ok, note, failures);
      });

  const app::BackendUrls urls = app::resolve_backend_urls(data_dir);

  proxy::ForwardingOptions forwarding;
  forwarding.node_join = [](std::string_view origin, const std::filesystem::path& dir, std::string_view token) {
    return node::node_join(origin, dir, token);
  };
  proxy::LoopbackProxyParams params;
  params.kivra_url = urls.kivra_url;
  params.moxdal_url = urls.moxdal_url;
  params.join = proxy::JoinOnLogin{urls.moxdal_url, data_dir};
  params.forwarders = proxy::make_proxy_forwarders(std::move(forwarding));
  params.port = options.port;
  params.timings = options.timings;
  PELLIX_TRY(auto server, proxy::start_loopback_proxy(std::move(params)));

  const std::filesystem::path config_path = node::node_config_path(data_dir);
  const std::filesystem::path node_dir = node::node_folder_of(config_path);
  node::set_node_dir(node_dir);

  // Nothing creates the marker any more; a leftover one goes at every start.
  std::filesystem::remove(data_dir / texts::kMarkerFileName, ignored);

  auto state = std::make_shared<const NodeUiState>(
      NodeUiState{node::make_config_store(config_path), node_dir, data_dir, urls.moxdal_url});
  node_ui_state_slot().set(state);

  node::agent::install_agent_services();
  node::browser::install_browser_services();
  install_session_browsers();
  node::set_douyin_profile_chooser([](const std::filesystem::path& dir) { return tools::douyin_profile_dir(dir); });
  if (node::NodeCtxPtr ctx = node::load_node(config_path)) node::start_node_daemon(std::move(ctx));

  StartedBackend out;
  out.main_url = main_window_url(server->port());
  out.proxy = std::move(server);
  out.state = std::move(state);
  return out;
}

}  // namespace pellix::shell
