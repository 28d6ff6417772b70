#include "src/node/accounts_view.hpp"

#include "src/base/settable_hook.hpp"

namespace pellix::node {

namespace {

SettableHook<Json()>& provider() {
  static SettableHook<Json()> slot;
  return slot;
}

}  // namespace

void set_accounts_provider(AccountsProvider fn) { provider().set(std::move(fn)); }

Json accounts_store_json() {
  auto fn = provider().get();
  if (!fn) return Json::array();
  try {
    return (*fn)();
  } catch (...) {
    return Json();  // the list could not be turned into JSON
  }
}

}  // namespace pellix::node
