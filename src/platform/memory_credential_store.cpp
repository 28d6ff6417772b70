#include <map>
#include <mutex>

#include "src/platform/credential_store.hpp"

namespace pellix::platform {

namespace {

class MemoryCredentialStore final : public CredentialStore {
 public:
  explicit MemoryCredentialStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> get(std::string_view key) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    std::lock_guard lock(mu_);
    auto it = entries_.find(std::string(key));
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  Status set(std::string_view key, std::string_view value) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    PELLIX_TRY_VOID(check_credential_value(value));
    std::lock_guard lock(mu_);
    entries_[std::string(key)] = std::string(value);
    return {};
  }

  Status del(std::string_view key) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    std::lock_guard lock(mu_);
    entries_.erase(std::string(key));
    return {};
  }

 private:
  std::string service_;
  std::mutex mu_;
  std::map<std::string, std::string> entries_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_memory_credential_store(std::string service) {
  return std::make_unique<MemoryCredentialStore>(std::move(service));
}

}  // namespace pellix::platform
