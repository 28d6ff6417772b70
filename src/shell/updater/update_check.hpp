// The update check and its loop: the program's own precheck of this
// platform's entry, then the facility's check, which decides. A newer version
// becomes the pending version and is announced with a desktop notification;
// nothing is downloaded. Every step writes its line to update.log.
//
// Thread-safety: any thread; checks of the loop never overlap, and a check may
// run beside an install (they share the pending version and update.log).
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "src/base/result.hpp"
#include "src/shell/updater/time_limit.hpp"
#include "src/shell/updater/update_env.hpp"

namespace pellix::shell::updater {

// The version of this platform's entry, or nothing (logs nothing itself).
std::optional<std::string> precheck_manifest(const UpdateEnv& env, std::stop_token stop = {});

// One check; its result is dropped when `limit` passes first.
Status check_update(const UpdateEnv& env, TimeLimit& limit);
// One check under the check limit (20 s).
Status check_update_timed(const UpdateEnv& env);

// The update thread's body: the first wait, then a check and the wait its
// outcome calls for, for ever (until env.sleep answers false).
void self_update_loop(const UpdateEnv& env);

}  // namespace pellix::shell::updater
