#include "src/node/accounts_view.hpp"

#include "src/base/settable_hook.hpp"

namespace pellix::node {

namespace {

SettableHook<Json()>& provider() {
  static SettableHook<Json()> slot;
  return slot;
}

SettableHook<void(std::string_view, std::string_view, std::string_view, std::string_view)>& ok_hook() {
  static SettableHook<void(std::string_view, std::string_view, std::string_view, std::string_view)> slot;
  return slot;
}

SettableHook<void(std::string_view, bool, std::string_view, std::uint32_t)>& check_hook() {
  static SettableHook<void(std::string_view, bool, std::string_view, std::uint32_t)> slot;
  return slot;
}

}  // namespace

void set_account_record_hooks(RecordAccountOk ok, RecordAccountCheck check) {
  ok_hook().set(std::move(ok));
  check_hook().set(std::move(check));
}

void record_account_ok(std::string_view id, std::string_view platform, std::string_view nickname,
                       std::string_view avatar_url) {
  if (auto fn = ok_hook().get()) (*fn)(id, platform, nickname, avatar_url);
}

void record_account_check(std::string_view id, bool ok, std::string_view note, std::uint32_t failures) {
  if (auto fn = check_hook().get()) (*fn)(id, ok, note, failures);
}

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
