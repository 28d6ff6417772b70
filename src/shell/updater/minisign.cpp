#include "src/shell/updater/minisign.hpp"

#include <cstring>
#include <mutex>
#include <vector>

#include "src/base/base64.hpp"
#include "src/shell/updater/texts.hpp"

namespace pellix::shell::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Verification needs no randomness; a failed init only leaves the portable code paths.
    [[maybe_unused]] const int ready = sodium_init();
  });
}

// Lines of a minisign file: each ends with "\n" (the last may lack it); a
// trailing "\r" is dropped as minisign itself does.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<std::string> decode_exact(std::string_view base64, std::size_t size) {
  auto bytes = base64_decode(base64);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = file_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(std::string(texts::kBadPubkey));
  auto bytes = decode_exact(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
  if (!bytes || !std::string_view(*bytes).starts_with(kKeyAlgorithm)) return fail(std::string(texts::kBadPubkey));
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return fail(std::string(texts::kBadPubkey));
  return parse_minisign_public_key(*text);
}

Result<MinisignVerifier> MinisignVerifier::open(const MinisignPublicKey& key, std::string_view signature_base64) {
  sodium_ready();
  const std::string bad(texts::kBadSignature);
  auto text = base64_decode(signature_base64);
  if (!text) return fail(bad);
  const auto lines = file_lines(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(bad);
  }
  auto sig = decode_exact(lines[1], 2 + 8 + crypto_sign_BYTES);
  auto global = decode_exact(lines[3], crypto_sign_BYTES);
  if (!sig || !global || !std::string_view(*sig).starts_with(kPrehashedAlgorithm)) return fail(bad);
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return fail(std::string(texts::kOtherKey));
  }
  MinisignVerifier v;
  v.key_ = key;
  std::memcpy(v.signature_.data(), sig->data() + 10, v.signature_.size());
  v.trusted_comment_ = std::string(lines[2].substr(kTrustedPrefix.size()));
  // The global signature covers the file signature and the trusted comment.
  std::string signed_part(reinterpret_cast<const char*>(v.signature_.data()), v.signature_.size());
  signed_part += v.trusted_comment_;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0) {
    return fail(bad);
  }
  crypto_generichash_init(&v.hash_, nullptr, 0, kHashBytes);
  return v;
}

std::optional<std::string> MinisignVerifier::signed_version() const {
  std::string_view rest = trusted_comment_;
  while (true) {
    const auto tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with(texts::kVersionField)) return std::string(field.substr(texts::kVersionField.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

void MinisignVerifier::update(std::string_view bytes) {
  crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Status MinisignVerifier::finish() {
  unsigned char digest[kHashBytes];
  crypto_generichash_final(&hash_, digest, sizeof digest);
  if (crypto_sign_verify_detached(signature_.data(), digest, sizeof digest, key_.key.data()) != 0) {
    return fail(std::string(texts::kBadSignature));
  }
  return {};
}

}  // namespace pellix::shell::updater
