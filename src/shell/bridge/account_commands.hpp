// The bodies of the accounts page: list the stored platform logins, remove a
// Douyin one (which deletes the shared Douyin browser login profile first),
// and run a Douyin QR login.
//
// Thread-safety: any thread; the store takes its own lock only for its copy
// or its change.
#pragma once

#include <functional>
#include <string_view>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::shell::bridge {

// Deletes the Douyin browser login profile; blocking.
using DouyinLoginReset = std::function<Status()>;
// Runs a Douyin QR login to its end: {ok: true, keys} or the login's text; blocking.
using DouyinQrLogin = std::function<Result<Json>()>;

Json accounts_list();
Result<Json> accounts_remove(const DouyinLoginReset& reset, std::string_view id);
// The login with a failure of the login's own thread as "扫码线程挂了: {}".
Result<Json> douyin_login(const DouyinQrLogin& login);

}  // namespace pellix::shell::bridge
