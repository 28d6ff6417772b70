// A fake update host over TLS (the test PKI) on 127.0.0.1: the manifest at
// the updater's path and an installer download. The precheck (the request
// with Cache-Control) and the facility's check may get different replies.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "src/base/json.hpp"
#include "tests/support/fake_origin.hpp"

namespace pellix::testing {

class FakeUpdateHost {
 public:
  static constexpr const char* kManifestPath = "/api/v1/updates/pellix/latest.json";
  static constexpr const char* kInstallerPath = "/download/pellix-installer";

  FakeUpdateHost() : origin_(FakeServerOptions{.tls = true}) {
    origin_.on(kManifestPath, [this](const net::ServerRequest& req) {
      std::lock_guard lk(mu_);
      const bool precheck = net::find_header(req.headers, "cache-control") != nullptr;
      return precheck && precheck_reply_ ? *precheck_reply_ : check_reply_;
    });
    origin_.on(kInstallerPath, [this](const net::ServerRequest&) {
      std::lock_guard lk(mu_);
      return installer_reply_;
    });
  }

  std::string endpoint() const { return origin_.url() + kManifestPath + "?target={{target}}"; }
  std::string installer_url() const { return origin_.url() + kInstallerPath; }

  // Both readers get this manifest (unless the precheck has its own).
  void serve_manifest(const Json& manifest) { serve_manifest_reply(FakeReply{200, {}, dump_json(manifest)}); }
  void serve_manifest_reply(FakeReply reply) {
    std::lock_guard lk(mu_);
    check_reply_ = std::move(reply);
  }
  void serve_precheck_reply(FakeReply reply) {
    std::lock_guard lk(mu_);
    precheck_reply_ = std::move(reply);
  }
  void serve_installer(FakeReply reply) {
    std::lock_guard lk(mu_);
    installer_reply_ = std::move(reply);
  }

  // A manifest with one linux-x86_64 entry.
  static Json manifest(const std::string& top, const std::string& platform, const std::string& url,
                       const std::string& signature) {
    Json entry{{"url", url}, {"signature", signature}};
    if (!platform.empty()) entry["version"] = platform;
    return Json{{"version", top}, {"notes", "fixes"}, {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{"linux-x86_64", entry}}}};
  }

  FakeOrigin& origin() { return origin_; }
  std::size_t requests_to(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : origin_.requests()) n += r.path == path;
    return n;
  }

 private:
  FakeOrigin origin_;
  mutable std::mutex mu_;
  FakeReply check_reply_{404, {}, "no manifest"};
  std::optional<FakeReply> precheck_reply_;
  FakeReply installer_reply_{404, {}, "no installer"};
};

}  // namespace pellix::testing
