#include "src/node/agent/git_guard.hpp"

#include <array>
#include <optional>

namespace pellix::node::agent {

namespace {

// Settings git runs as programs, or that let it run one (a bare repository
// planted in a share, an ext:: URL).
const std::array<GitSetting, 12> kFixed = {{
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"core.sshCommand", "ssh"},
    {"gpg.program", "gpg"},
    {"gpg.ssh.program", "ssh-keygen"},
    {"gpg.x509.program", "gpgsm"},
    {"commit.gpgSign", "false"},
    {"tag.gpgSign", "false"},
    {"credential.helper", ""},  // an empty value empties the list of helpers
    {"protocol.ext.allow", "never"},
    {"safe.bareRepository", "explicit"},
    {"core.gitProxy", ""},
}};

struct PerName {
  std::string_view section, key, value;
};

const std::array<PerName, 7> kPerName = {{
    {"filter", "clean", ""},  // an empty command is not run
    {"filter", "smudge", ""},
    {"filter", "process", ""},
    {"filter", "required", "false"},
    {"credential", "helper", ""},
    {"remote", "receivepack", "git-receive-pack"},
    {"remote", "uploadpack", "git-upload-pack"},
}};

// "section.sub.section.key": git splits at the first and the last dot.
std::optional<GitSetting> neutral_for(std::string_view name) {
  const std::size_t first = name.find('.');
  const std::size_t last = name.rfind('.');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const std::string_view section = name.substr(0, first);
  const std::string_view key = name.substr(last + 1);
  for (const PerName& p : kPerName) {
    if (section == p.section && key == p.key) return GitSetting{std::string(name), std::string(p.value)};
  }
  return std::nullopt;
}

}  // namespace

std::vector<GitSetting> neutral_git_settings(std::string_view listed) {
  std::vector<GitSetting> out(kFixed.begin(), kFixed.end());
  std::size_t start = 0;
  while (start < listed.size()) {
    std::size_t end = listed.find('\0', start);
    if (end == std::string_view::npos) end = listed.size();
    // Section and key names are listed in lower case.
    if (auto s = neutral_for(listed.substr(start, end - start))) {
      bool seen = false;
      for (const GitSetting& o : out) seen = seen || o.first == s->first;
      if (!seen) out.push_back(std::move(*s));
    }
    start = end + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> git_config_env(const std::vector<GitSetting>& settings,
                                                                 std::size_t inherited_count) {
  std::vector<std::pair<std::string, std::string>> env;
  std::size_t n = inherited_count;
  for (const GitSetting& s : settings) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(n), s.first);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(n), s.second);
    ++n;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(n));
  return env;
}

}  // namespace pellix::node::agent
