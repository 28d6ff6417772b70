/*
 * Builds key files and signature files in minisign's text layout from libsodium Ed25519 keys.
 * make() fills the three arrays, and the export and signing methods only read them. A key or
 * signature record is two algorithm letters, the 8-byte key id and then the key or signature, put
 * on one line as base64. The *_base64 methods encode that whole text once more, so their result is
 * base64 around lines that already hold base64.
 */
#include "tests/support/minisign_keys.hpp"

#include <sodium.h>

#include <cstdio>

namespace pellix::testing {

namespace {

std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian number.
  std::string out;
  char buf[3];
  // Last byte first: the id bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
  for (int i = 7; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
    out += buf;
  }
  return out;
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  // The length counts the NUL that libsodium writes at the end: 3 bytes give 5 here, cut back to 4
  // below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the end mark
  return out;
}

MinisignKeys MinisignKeys::make() {
  // A repeated call returns 1, so only a negative result is a failure; the caller then gets keys
  // that are all zero.
  if (sodium_init() < 0) return {};
  MinisignKeys k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  randombytes_buf(k.key_id.data(), k.key_id.size());
  return k;
}

std::string MinisignKeys::public_key_file() const {
  const std::string raw = "Ed" + bytes_of(key_id.data(), key_id.size()) + bytes_of(public_key.data(), public_key.size());
  return "untrusted comment: minisign public key " + key_id_hex(key_id) + "\n" + to_base64(raw) + "\n";
}

std::string MinisignKeys::public_key_base64() const { return to_base64(public_key_file()); }

std::string MinisignKeys::sign(std::string_view data, const MinisignSignatureParts& parts) const {
  std::string message(data);
  if (parts.prehashed) {
    // The prehashed form signs the 64-byte BLAKE2b hash in place of the data.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message = bytes_of(hash, sizeof hash);
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key.data());
  // The second signature covers the first one and the trusted comment, so a change to either
  // breaks it. The untrusted comment is under neither signature.
  const std::string global_message = bytes_of(sig, sizeof sig) + parts.trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key.data());
  // The letters tell a verifier whether to hash the data first. The record is 2 + 8 + 64 = 74
  // bytes.
  const std::string sig_line =
      std::string(parts.prehashed ? "ED" : "Ed") + bytes_of(key_id.data(), key_id.size()) + bytes_of(sig, sizeof sig);
  return "untrusted comment: " + parts.untrusted_comment + "\n" + to_base64(sig_line) + "\ntrusted comment: " +
         parts.trusted_comment + "\n" + to_base64(bytes_of(global, sizeof global)) + "\n";
}

std::string MinisignKeys::sign_base64(std::string_view data, std::string_view trusted_comment) const {
  return to_base64(sign(data, MinisignSignatureParts{.trusted_comment = std::string(trusted_comment)}));
}

}  // namespace pellix::testing
