#include "src/shell/bridge/account_commands.hpp"

#include <exception>

#include "src/base/text_template.hpp"
#include "src/proxy/account_store.hpp"
#include "src/shell/bridge/texts.hpp"

namespace pellix::shell::bridge {

Json accounts_list() { return proxy::accounts_json(proxy::accounts_store()); }

Result<Json> accounts_remove(const DouyinLoginReset& reset, std::string_view id) {
  if (!id.starts_with(texts::kDouyinIdPrefix)) return fail(std::string(texts::kAccountPlatformNotHere));
  // Every Douyin account shares the one profile; a failed reset keeps the account.
  PELLIX_TRY_VOID(reset());
  return proxy::accounts_json(proxy::account_store().remove(id));
}

Result<Json> douyin_login(const DouyinQrLogin& login) {
  try {
    return login();
  } catch (const std::exception& e) {
    return fail(pellix::fill(texts::kQrThreadCrashed, e.what()));
  } catch (...) {
    return fail(pellix::fill(texts::kQrThreadCrashed, "unknown error"));
  }
}

}  // namespace pellix::shell::bridge
