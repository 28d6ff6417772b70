// The updater facility: its own check of the manifest, and the download,
// signature check and start of the installer. Its requests take the proxy
// it was built with (or connect directly), never curl's proxy variables,
// and stay on https, redirects included.
//
// Thread-safety: const members from any thread.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "src/base/result.hpp"
#include "src/shell/updater/minisign.hpp"
#include "src/shell/updater/time_limit.hpp"
#include "src/shell/updater/update_env.hpp"
#include "src/shell/updater/update_manifest.hpp"

namespace pellix::shell::updater {

// The display text of an error of the network kind: the message between backquotes.
std::string network_error(std::string_view message);

struct InstallHooks {
  std::function<void(std::size_t bytes)> on_chunk;
  std::function<void()> on_download_end;
};

class Updater {
 public:
  // Fails with "the updater public key is not valid".
  static Result<Updater> build(const UpdateEnv& env, std::optional<std::string> proxy);

  // An update (its version the manifest's top-level one), or nothing.
  Result<std::optional<UpdateOffer>> check(std::stop_token stop = {}) const;

  // Streams the installer into a fresh private folder of the data folder,
  // verifies it against the offer's signature and version, and starts it.
  // Nothing starts once `limit` has passed; every failure removes the download.
  Status download_and_install(const UpdateOffer& offer, const InstallHooks& hooks, TimeLimit& limit) const;

 private:
  Updater(const UpdateEnv& env, MinisignPublicKey key, std::optional<std::string> proxy)
      : env_(&env), key_(key), proxy_(std::move(proxy)) {}
  const UpdateEnv* env_;
  MinisignPublicKey key_;
  std::optional<std::string> proxy_;  // nothing: direct
};

}  // namespace pellix::shell::updater
