/*
 * Takes the install slot, reads the manifest again through both readers, settles on one version
 * and hands the offer to Updater::download_and_install under a fresh TimeLimit. An offer that has
 * vanished or is no longer newer clears the pending version and answers with kNoUpdate. env.quit
 * is reached only after the installer has started.
 */
#include "src/shell/updater/update_install.hpp"

#include <atomic>

#include "src/base/text_template.hpp"
#include "src/shell/pending_update.hpp"
#include "src/shell/updater/dotted_version.hpp"
#include "src/shell/updater/texts.hpp"
#include "src/shell/updater/update_check.hpp"
#include "src/shell/updater/updater_facility.hpp"
#include "src/shell/updater/updater_proxy.hpp"

namespace pellix::shell::updater {

namespace {

std::atomic<bool> g_installing{false};

// A refused call has taken false, so its destructor leaves the flag of the running install alone.
struct InstallSlot {
  bool taken = !g_installing.exchange(true);
  ~InstallSlot() {
    if (taken) g_installing = false;
  }
};

Result<Json> stale_offer(const UpdateEnv& env) {
  env.log(texts::kInstallStale);
  pending_update_set(std::nullopt);
  return fail(std::string(texts::kNoUpdate));
}

}  // namespace

Result<Json> install_update(const UpdateEnv& env) {
  InstallSlot slot;
  if (!slot.taken) return fail(std::string(texts::kInstallRunning));

  PELLIX_TRY(Updater updater, Updater::build(env, updater_proxy(env)));
  const auto platform_version = precheck_manifest(env);
  auto checked = updater.check();
  if (!checked) {
    env.log(fill(texts::kInstallCheckFailed, checked.error()));
    return std::move(checked).take_error();
  }
  if (!*checked) return stale_offer(env);
  UpdateOffer offer = std::move(**checked);
  // Without a precheck answer the top-level version stands; with 1.5.0 there and 1.4.0 in the
  // entry, the offer becomes 1.4.0, which the signature must then name.
  if (platform_version) {
    if (offer.version != *platform_version) {
      env.log(fill(texts::kVersionMismatch, offer.version, *platform_version));
    }
    offer.version = *platform_version;
    // A newer top level must not carry an older platform entry in: no downgrade.
    if (!is_newer_version(offer.version, env.settings.app_version)) return stale_offer(env);
  }
  env.log(fill(texts::kInstallStart, offer.version));
  env.show(std::string(texts::kInstallingTitle), fill(texts::kInstallingBody, offer.version));

  // Started only now, so the manifest requests above take nothing from the download's time.
  TimeLimit limit(env.timings.install_limit);
  InstallHooks hooks;
  hooks.on_download_end = [&env] { env.log(texts::kDownloadDone); };
  Status done = updater.download_and_install(offer, hooks, limit);
  // Asked before the status, or a request stopped by the limit would be logged as a failed
  // download.
  if (limit.expired()) {
    env.log(texts::kInstallTimeoutLine);
    return fail(std::string(texts::kDownloadTimeout));
  }
  if (!done) {
    env.log(fill(texts::kInstallFailed, done.error()));
    return std::move(done).take_error();
  }
  env.log(fill(texts::kInstallerStarted, offer.version));
  if (env.quit) env.quit();
  return Json(nullptr);
}

}  // namespace pellix::shell::updater
