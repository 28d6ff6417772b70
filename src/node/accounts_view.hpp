// The node status's narrow view of the stored platform accounts. The account
// store (loopback proxy) installs a provider at set-up; until then the view is
// the empty list.
//
// Thread-safety: any thread; the provider runs on the caller's thread and takes
// the account store's own lock only for its copy.
#pragma once

#include <functional>

#include "src/base/json.hpp"

namespace pellix::node {

// The accounts as the account store writes them: a JSON array, or null when
// the list cannot be turned into JSON.
using AccountsProvider = std::function<Json()>;

// Sets (or, with an empty function, clears) the provider.
void set_accounts_provider(AccountsProvider provider);

// The provider's answer; the empty array while none is set.
Json accounts_store_json();

}  // namespace pellix::node
