/*
 * Asks the endpoint twice per check: precheck_manifest reads this platform's entry, and only when
 * that is newer than the running version does Updater::check make the second request. Both run
 * under one TimeLimit, and check_update claims the finish before it logs an outcome or touches the
 * pending version, so a check that ran out of time cannot announce anything. self_update_loop
 * turns the returned Status into the length of the next wait.
 */
#include "src/shell/updater/update_check.hpp"

#include <thread>

#include "src/base/text_template.hpp"
#include "src/net/http_client.hpp"
#include "src/shell/pending_update.hpp"
#include "src/shell/updater/dotted_version.hpp"
#include "src/shell/updater/texts.hpp"
#include "src/shell/updater/update_manifest.hpp"
#include "src/shell/updater/updater_facility.hpp"
#include "src/shell/updater/updater_proxy.hpp"

namespace pellix::shell::updater {

namespace {

// A dropped check has nothing more to say: the caller logs the time-out.
Status dropped() { return fail(network_error(texts::kCheckTimeout)); }

void up_to_date(const UpdateEnv& env) {
  env.log(texts::kUpToDate);
  pending_update_set(std::nullopt);
}

}  // namespace

std::optional<std::string> precheck_manifest(const UpdateEnv& env, std::stop_token stop) {
  if (env.settings.endpoint.empty()) return std::nullopt;
  net::HttpClient client(net::HttpClientOptions{env.settings.ca_file});
  net::HttpClientRequest req;
  req.url = manifest_url(env.settings.endpoint);
  req.headers = {{"Cache-Control", "no-store"}};
  req.timeout = env.timings.request_limit;
  req.https_only = true;
  req.proxy = read_system_proxy().value_or("");
  req.max_response_bytes = kMaxManifestBytes;
  auto res = client.perform(req, std::move(stop));
  // Statuses outside 400 to 599 go on to the reader, so there the body alone decides.
  if (!res || (res->status >= 400 && res->status <= 599)) return std::nullopt;
  auto manifest = read_precheck_manifest(res->body);
  if (!manifest) return std::nullopt;
  auto entry = manifest->platforms.find(std::string(texts::kTarget));
  if (entry == manifest->platforms.end() || entry->second.empty()) return std::nullopt;
  return entry->second;
}

Status check_update(const UpdateEnv& env, TimeLimit& limit) {
  const auto platform_version = precheck_manifest(env, limit.token());
  if (!platform_version) {
    if (!limit.claim_finish()) return dropped();
    env.log(texts::kPrecheckSkipped);
    return fail(network_error(texts::kPrecheckUnavailable));
  }
  if (!is_newer_version(*platform_version, env.settings.app_version)) {
    if (!limit.claim_finish()) return dropped();
    up_to_date(env);
    return {};
  }
  PELLIX_TRY(Updater updater, Updater::build(env, updater_proxy(env)));
  auto offer = updater.check(limit.token());
  if (!limit.claim_finish()) return dropped();
  if (!offer) {
    env.log(fill(texts::kCheckRequestFailed, offer.error()));
    return std::move(offer).take_error();
  }
  // The facility's no overrides a newer platform entry: with 1.2.0 running, an entry of 1.3.0
  // under a top-level 1.2.0 counts as up to date and clears the pending version.
  if (!*offer) {
    up_to_date(env);
    return {};
  }
  // With 1.4.0 at the top and 1.3.0 in the entry, 1.3.0 is what becomes pending and is shown.
  if ((*offer)->version != *platform_version) {
    env.log(fill(texts::kVersionMismatch, (*offer)->version, *platform_version));
  }
  env.log(fill(texts::kFound, *platform_version));
  pending_update_set(*platform_version);
  env.show(std::string(texts::kFoundTitle), fill(texts::kFoundBody, *platform_version));
  return {};
}

Status check_update_timed(const UpdateEnv& env) {
  // Both requests draw on this one limit: by the default timings, a precheck that took 12 of the
  // 20 seconds leaves the facility 8, below its own request limit of 15.
  TimeLimit limit(env.timings.check_limit);
  Status st = check_update(env, limit);
  // A claimed finish can no longer expire, so the time-out line never follows an outcome the check
  // has already logged.
  if (limit.expired()) {
    env.log(texts::kCheckTimeoutLine);
    return dropped();
  }
  return st;
}

void self_update_loop(const UpdateEnv& env) {
  auto sleep = [&](std::chrono::milliseconds d) {
    if (env.sleep) return env.sleep(d);
    std::this_thread::sleep_for(d);
    return true;
  };
  if (!sleep(env.timings.first_wait)) return;
  while (true) {
    env.log(texts::kLoopCheckStart);
    Status st = check_update_timed(env);
    if (!st) env.log(fill(texts::kLoopFailed, st.error()));
    if (!sleep(st ? env.timings.after_success : env.timings.after_failure)) return;
  }
}

}  // namespace pellix::shell::updater
