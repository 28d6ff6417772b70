// The permission manifests: one for the app's own commands and one per module
// of the shell core and per plugin. Every command has an "allow-" and a
// "deny-" permission; the capability names permissions and default sets of
// these manifests. Built once; read-only and safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::app {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<Json>> allowed_scope;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // "id" of the same manifest or "manifest:id"
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;  // empty in every manifest here
};

inline constexpr const char* kAppManifestKey = "__app-acl__";

// The 15 manifests by key.
const std::map<std::string, Manifest>& permission_manifests();

// "allow-" / "deny-" and the command with "_" turned into "-".
std::string allow_permission_id(const std::string& command);
std::string deny_permission_id(const std::string& command);

}  // namespace pellix::app
