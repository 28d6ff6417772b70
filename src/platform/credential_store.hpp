// Named secrets in the user's credential store (Secret Service on Linux):
// service = the application identifier, account = the key.
//
// Limits are checked before the store is called, so an over-long value never
// reaches it and never disturbs what is already stored.
//
// Thread-safety: implementations may be called from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::platform {

inline constexpr std::size_t kCredentialKeyMaxBytes = 513;
inline constexpr std::size_t kCredentialTargetMaxBytes = 32767;
inline constexpr std::size_t kCredentialValueMaxUnits = 1280;  // UTF-16 code units

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // nullopt when there is no entry. Errors are the store's own text.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;
  virtual Status set(std::string_view key, std::string_view value) = 0;
  // Deleting a missing entry succeeds.
  virtual Status del(std::string_view key) = 0;
};

// Checks the store's limits for a key (and its target name "{key}.{service}").
Status check_credential_key(std::string_view service, std::string_view key);
// Checks the value's size once encoded as UTF-16.
Status check_credential_value(std::string_view value);

// The system store (libsecret). The service is the application identifier.
std::unique_ptr<CredentialStore> make_system_credential_store(std::string service);

// A process-local store for tests and for machines without a Secret Service.
std::unique_ptr<CredentialStore> make_memory_credential_store(std::string service);

}  // namespace pellix::platform
