#include "src/base/utf8.hpp"
#include "src/platform/credential_store.hpp"

namespace pellix::platform {

Status check_credential_key(std::string_view service, std::string_view key) {
  if (key.size() > kCredentialKeyMaxBytes)
    return fail("key longer than " + std::to_string(kCredentialKeyMaxBytes) + " bytes");
  if (key.size() + 1 + service.size() > kCredentialTargetMaxBytes)
    return fail("target name longer than " + std::to_string(kCredentialTargetMaxBytes) + " bytes");
  return {};
}

Status check_credential_value(std::string_view value) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len;
    const char32_t cp = utf8::decode_at(value, i, len);
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  if (units > kCredentialValueMaxUnits)
    return fail("value longer than " + std::to_string(kCredentialValueMaxUnits * 2) + " bytes as UTF-16");
  return {};
}

}  // namespace pellix::platform
