// Minisign keys made per test with libsodium, and signature files in
// minisign's own format (prehashed "ED" by default, legacy "Ed" on request),
// so tests can sign installers as a release would and tamper with any part.
// Thread-safety: values.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pellix::testing {

struct MinisignSignatureParts {
  std::string untrusted_comment = "signature from minisign secret key";
  std::string trusted_comment;
  bool prehashed = true;
};

class MinisignKeys {
 public:
  static MinisignKeys make();

  // The public-key file (two lines), and its base64 as the updater setting holds it.
  std::string public_key_file() const;
  std::string public_key_base64() const;
  // A signature file of `data`.
  std::string sign(std::string_view data, const MinisignSignatureParts& parts) const;
  std::string sign_base64(std::string_view data, std::string_view trusted_comment) const;

  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
};

// Standard base64 of `bytes` (libsodium, with padding).
std::string to_base64(std::string_view bytes);

}  // namespace pellix::testing
