// Certificates made at run time for local TLS test servers: a test CA, a server
// certificate for 127.0.0.1 and localhost signed by it, and an unrelated CA
// that trusts nothing of ours (for "untrusted" cases).
// Thread-safe: generated once per process on first use; files live in a
// private temporary folder for the life of the process.
#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace pellix::testing {

struct TestPki {
  std::string ca_file;         // PEM of the CA that signed the server certificate
  std::string cert_file;       // server certificate chain (leaf, then CA)
  std::string key_file;        // server private key
  std::string other_ca_file;   // a CA that signed nothing here
  std::string self_signed_cert_file;  // a self-signed server certificate for 127.0.0.1
  std::string self_signed_key_file;

  static const TestPki& get();
};

// A TLS server context with the server certificate (or the self-signed one).
std::unique_ptr<boost::asio::ssl::context> make_server_tls_context(bool self_signed = false);

}  // namespace pellix::testing
