// The node's narrow view of the stored platform accounts: the list the node
// status reports, and the two records the browser automation makes after a
// Douyin login or login check. The account store (loopback proxy) installs
// them at set-up; until then the list is empty and the records do nothing.
//
// Thread-safety: any thread; the provider runs on the caller's thread and takes
// the account store's own lock only for its copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "src/base/json.hpp"

namespace pellix::node {

// The accounts as the account store writes them: a JSON array, or null when
// the list cannot be turned into JSON.
using AccountsProvider = std::function<Json()>;

// Sets (or, with an empty function, clears) the provider.
void set_accounts_provider(AccountsProvider provider);

// The provider's answer; the empty array while none is set.
Json accounts_store_json();

// A successful login of the account `id`.
using RecordAccountOk = std::function<void(std::string_view id, std::string_view platform, std::string_view nickname,
                                           std::string_view avatar_url)>;
// A login check; `failures` counts the consecutive failed checks including this one.
using RecordAccountCheck =
    std::function<void(std::string_view id, bool ok, std::string_view note, std::uint32_t failures)>;

// Set (or, with empty functions, clear) the record hooks.
void set_account_record_hooks(RecordAccountOk ok, RecordAccountCheck check);

void record_account_ok(std::string_view id, std::string_view platform, std::string_view nickname,
                       std::string_view avatar_url);
void record_account_check(std::string_view id, bool ok, std::string_view note, std::uint32_t failures);

}  // namespace pellix::node
