// Share path resolution: the one way a file operation turns the `share` and
// `path` it was given into a path on this computer.
//
// Inside a share the target is canonical (absolute, every link resolved) and
// always lies inside the share's canonical folder: "..", links and absolute
// paths cannot leave it. In full control a path that begins with "/" is an
// absolute path of this system and is taken as it is (no share consulted);
// drive and network paths exist only on other systems and are refused.
//
// Thread-safety: stateless; the configuration is read afresh through the
// store on every call, so a change applies to the next operation.
#pragma once

#include <filesystem>
#include <optional>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/config.hpp"

namespace pellix::tools {

enum class Access { kRead, kWrite };

struct ResolvedPath {
  std::filesystem::path target;
  std::optional<std::filesystem::path> share_root;  // canonical; none for an absolute path

  bool is_share_root() const { return share_root && target == *share_root; }
};

// Component by component: the root's components lead the target's.
bool path_within(const std::filesystem::path& target, const std::filesystem::path& root);

// Reading requires the target to exist; writing requires a share of mode "rw"
// and allows a target that does not exist yet (its nearest existing ancestor
// canonical, followed by the missing names). Fails with one sentence.
// Writes refuse targets under ".git" (or a ".git" file) of a share outside
// full control: git reads settings from there that run programs, and a ".git"
// file points git at any folder.
Result<ResolvedPath> resolve_share_path(const Json& args, node::ConfigStore& config, Access access);

// That refusal for a target found another way (a rename's new name).
Result<void> check_repo_internals(const std::filesystem::path& target,
                                  const std::optional<std::filesystem::path>& share_root, bool full_control);

}  // namespace pellix::tools
