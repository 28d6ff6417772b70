/*
 * Generates P-256 keys and X.509 certificates with OpenSSL, writes them as PEM files to a
 * temporary folder and loads them into TLS server contexts. The first TestPki::get() builds the
 * whole set inside a function-local static, and later calls return the same paths. If a check
 * throws on the way, the static stays uninitialised and the next call starts again with a new
 * folder. An issuer has to be complete before it signs, so the CA is made ahead of the server
 * certificate.
 */
#include "tests/support/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <boost/asio/ssl/context.hpp>
#include <cstdio>
#include <stdexcept>

#include "tests/support/temp_dir.hpp"

namespace pellix::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key make_key() {
  Key k(EVP_EC_gen("P-256"));
  check(k != nullptr, "key generation");
  return k;
}

// Adds one extension from its OpenSSL config text. The context names subject and issuer because
// "hash" is computed from the subject's public key and "keyid" is copied from the issuer's key
// identifier; both must be in place before the call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // The certificate takes a copy, so the extension is still ours to free; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The issuer pointers are borrowed and go together: both set for a signed certificate, both null
// for a self-signed one.
struct CertSpec {
  const char* common_name;
  bool ca = false;
  X509* issuer = nullptr;  // null: self-signed
  EVP_PKEY* issuer_key = nullptr;
};

Cert make_cert(EVP_PKEY* key, const CertSpec& spec) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  X509* c = cert.get();
  // The field counts from zero: 2 means version 3, the one that has extensions.
  X509_set_version(c, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the encoded serial needs no leading zero byte and fits in 8 bytes: a
  // first byte of ff becomes 7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
  BN_free(bn);
  // Valid from an hour ago, so that a slightly slow clock still accepts it, until 30 days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 60L * 60 * 24 * 30);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.common_name), -1,
                             -1, 0);
  // A self-signed certificate is its own issuer, which is why the subject name is filled in before
  // this.
  X509* issuer = spec.issuer ? spec.issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(issuer));
  add_ext(c, issuer, NID_subject_key_identifier, "hash");
  if (spec.ca) {
    add_ext(c, issuer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, issuer, NID_key_usage, "critical,digitalSignature");
    add_ext(c, issuer, NID_ext_key_usage, "serverAuth");
    add_ext(c, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (spec.issuer) add_ext(c, issuer, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers every field set above. The call returns the
  // signature's length, or 0 on failure.
  check(X509_sign(c, spec.issuer_key ? spec.issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// The order matters for a chain: the reader takes the first certificate as the server's own and
// the rest as its issuers.
void write_pem(const std::string& path, X509* first, X509* second = nullptr) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "writing a certificate");
  PEM_write_X509(f, first);
  if (second) PEM_write_X509(f, second);
  std::fclose(f);
}

void write_key(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "writing a key");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

TestPki generate(const std::string& dir) {
  TestPki pki;
  pki.ca_file = dir + "/ca.pem";
  pki.cert_file = dir + "/server.pem";
  pki.key_file = dir + "/server-key.pem";
  pki.other_ca_file = dir + "/other-ca.pem";
  pki.self_signed_cert_file = dir + "/self-signed.pem";
  pki.self_signed_key_file = dir + "/self-signed-key.pem";

  Key ca_key = make_key();
  Cert ca = make_cert(ca_key.get(), {"Pellix Test CA", true});
  Key server_key = make_key();
  Cert server = make_cert(server_key.get(), {"127.0.0.1", false, ca.get(), ca_key.get()});
  Key other_key = make_key();
  Cert other = make_cert(other_key.get(), {"Pellix Other CA", true});
  Key self_key = make_key();
  Cert self = make_cert(self_key.get(), {"127.0.0.1", false});

  write_pem(pki.ca_file, ca.get());
  write_pem(pki.cert_file, server.get(), ca.get());
  write_key(pki.key_file, server_key.get());
  write_pem(pki.other_ca_file, other.get());
  write_pem(pki.self_signed_cert_file, self.get());
  write_key(pki.self_signed_key_file, self_key.get());
  return pki;
}

}  // namespace

// The files live as long as the test process.
struct PkiFolder {
  TempDir dir{"pellix-pki-"};
  TestPki pki;
  PkiFolder() {
    // TempDir reports failure by an empty path; without this check the names would become
    // "/ca.pem" and so on, in the root folder.
    check(!dir.path().empty(), "temporary folder");
    pki = generate(dir.path().string());
  }
};

const TestPki& TestPki::get() {
  static const PkiFolder folder;
  return folder.pki;
}

std::unique_ptr<boost::asio::ssl::context> make_server_tls_context(bool self_signed) {
  const TestPki& pki = TestPki::get();
  auto ctx = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  // Certificate and key are chosen by the same flag, since they have to be a pair. Either load
  // throws on failure.
  ctx->use_certificate_chain_file(self_signed ? pki.self_signed_cert_file : pki.cert_file);
  ctx->use_private_key_file(self_signed ? pki.self_signed_key_file : pki.key_file, boost::asio::ssl::context::pem);
  return ctx;
}

}  // namespace pellix::testing
