// Minisign public keys and signatures, checked with libsodium. Only the
// prehashed form ("ED": Ed25519 over the BLAKE2b-512 hash of the file) is
// taken, so an installer of any size is verified as it streams in; the trusted
// comment is trusted only after its global signature verifies.
//
// Thread-safety: values; a verifier belongs to one thread at a time.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::shell::updater {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// `text` is the key file itself (two lines).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The updater setting: standard base64 of the key file.
Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64);

// A signature file whose key id and trusted comment have been checked against
// a key; it then verifies the file's bytes as they come.
class MinisignVerifier {
 public:
  // `signature_base64` is standard base64 of the signature file.
  static Result<MinisignVerifier> open(const MinisignPublicKey& key, std::string_view signature_base64);

  const std::string& trusted_comment() const { return trusted_comment_; }
  // The value of the trusted comment's tab-separated "version:" field.
  std::optional<std::string> signed_version() const;

  void update(std::string_view bytes);
  // Whether the bytes given so far are the signed file.
  Status finish();

 private:
  MinisignPublicKey key_;
  std::array<unsigned char, crypto_sign_BYTES> signature_{};
  std::string trusted_comment_;
  crypto_generichash_state hash_{};
};

}  // namespace pellix::shell::updater
