// What keeps git from starting programs that a repository's own files name.
// Outside full control the model may write inside a share, and git reads
// settings from there (planted config, includes, attributes): every git run
// then gets command-scope settings (read last, so they win) that switch off
// each setting git would run as a program.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::node::agent {

enum class RepoConfig {
  kNeutralised,  // outside full control
  kTrusted,      // full control: the repository's settings apply as they are
};

using GitSetting = std::pair<std::string, std::string>;

// The fixed settings plus, for every name in `listed` (the NUL-separated
// output of `git config --list --name-only -z`), a neutral value when the name
// is a per-name program setting (filter drivers, URL-scoped credential
// helpers, remote pack programs).
std::vector<GitSetting> neutral_git_settings(std::string_view listed);

// The environment that hands `settings` to git as GIT_CONFIG_COUNT,
// GIT_CONFIG_KEY_n and GIT_CONFIG_VALUE_n, numbered after the `inherited_count`
// entries the node's own environment already carries.
std::vector<std::pair<std::string, std::string>> git_config_env(const std::vector<GitSetting>& settings,
                                                                 std::size_t inherited_count);

}  // namespace pellix::node::agent
