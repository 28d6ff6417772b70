// Credential store on the freedesktop Secret Service (gnome-keyring, KWallet).
#include <libsecret/secret.h>

#include "src/platform/credential_store.hpp"

namespace pellix::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.orvane.pellix.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> get(std::string_view key) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    const std::string k(key);
    GError* err = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", service_.c_str(), "account",
                                            k.c_str(), nullptr);
    if (err) return fail(take_error(err));
    if (!pw) return std::optional<std::string>();
    std::string value(pw);
    secret_password_free(pw);
    return std::optional<std::string>(std::move(value));
  }

  Status set(std::string_view key, std::string_view value) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    PELLIX_TRY_VOID(check_credential_value(value));
    const std::string k(key), v(value), label = k + "." + service_;
    GError* err = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                                   nullptr, &err, "service", service_.c_str(), "account", k.c_str(),
                                                   nullptr);
    if (err || !ok) return fail(take_error(err));
    return {};
  }

  Status del(std::string_view key) override {
    PELLIX_TRY_VOID(check_credential_key(service_, key));
    const std::string k(key);
    GError* err = nullptr;
    secret_password_clear_sync(schema(), nullptr, &err, "service", service_.c_str(), "account", k.c_str(), nullptr);
    if (err) return fail(take_error(err));
    return {};  // clearing nothing is not an error
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store(std::string service) {
  return std::make_unique<SecretServiceStore>(std::move(service));
}

}  // namespace pellix::platform
