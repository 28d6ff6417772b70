#include "src/node/tools/share_path.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "src/base/utf8.hpp"
#include "src/node/tools/path_text.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

bool exists_following(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool exists_itself(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::optional<fs::path> canonical_of(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts, std::size_t count) {
  fs::path p = base;
  for (std::size_t i = 0; i < count; ++i) p /= parts[i];
  return p;
}

// A target that does not exist yet: its nearest existing ancestor in canonical
// form (the share root as it is), then the missing names. Every missing level
// must be truly absent: a dangling link there could point anywhere.
Result<fs::path> resolve_new(const fs::path& base, const std::vector<std::string>& parts, bool share_mode) {
  std::size_t k = parts.size();
  if (exists_itself(joined(base, parts, k))) return sentence(texts::kNotAuthorised);
  fs::path anchor;
  while (k > 0) {
    --k;
    const fs::path level = joined(base, parts, k);
    if (k == 0 && share_mode) {
      anchor = base;
      break;
    }
    if (exists_following(level)) {
      auto c = canonical_of(level);
      if (!c) return sentence(texts::kNotAuthorised);
      anchor = *c;
      break;
    }
    if (exists_itself(level)) return sentence(texts::kNotAuthorised);
  }
  if (anchor.empty()) anchor = base;
  for (std::size_t i = k; i < parts.size(); ++i) anchor /= parts[i];
  return anchor;
}

}  // namespace

Result<void> check_repo_internals(const fs::path& target, const std::optional<fs::path>& share_root, bool full_control) {
  if (!share_root || full_control) return {};
  auto t = target.begin();
  for (auto r = share_root->begin(); r != share_root->end() && t != target.end(); ++r) {
    if (!r->empty()) ++t;
  }
  for (; t != target.end(); ++t) {
    if (*t == ".git") return sentence(texts::kRepoInternals);
  }
  return {};
}

bool path_within(const fs::path& target, const fs::path& root) {
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (t == target.end() || *t != *r) return false;
  }
  return true;
}

Result<ResolvedPath> resolve_share_path(const Json& args, node::ConfigStore& config, Access access) {
  const bool full = node::full_control_on(config);
  const CleanPath path = clean_share_path(json_string_or(args, "path"), full);
  if (path.kind == PathKind::kForeign) return sentence(texts::kBadPath);

  const bool share_mode = path.kind == PathKind::kRelative;
  fs::path base = "/";
  std::optional<fs::path> root;
  if (share_mode) {
    const auto shares = node::load_config_or_default(config);
    if (shares.empty()) return sentence(texts::kNoShares);
    const std::string name(utf8::trim(json_string_or(args, "share")));
    const node::FsShare* share = nullptr;
    for (const auto& s : shares) {
      if (s.name == name) {
        share = &s;
        break;
      }
    }
    if (!share) return sentence(texts::kNotAuthorised);
    if (access == Access::kWrite && share->mode != "rw") return sentence(texts::kReadOnly);
    root = canonical_of(share->path);
    if (!root) return sentence(texts::kShareGone);
    base = *root;
    if (path.text.empty() || path.text == ".") {
      std::error_code ec;
      if (!fs::is_directory(base, ec)) return sentence(texts::kShareGone);
      return ResolvedPath{base, root};
    }
  }

  std::vector<std::string> parts;
  std::size_t start = 0;
  const std::string& text = path.text;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") return sentence(texts::kNotAuthorised);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }

  const fs::path candidate = joined(base, parts, parts.size());
  fs::path target;
  if (exists_following(candidate)) {
    auto c = canonical_of(candidate);
    if (!c) return sentence(access == Access::kWrite ? texts::kNotAuthorised : texts::kFileGone);
    target = *c;
  } else {
    if (access == Access::kRead) return sentence(texts::kFileGone);
    PELLIX_TRY(target, resolve_new(base, parts, share_mode));
  }
  if (root && !path_within(target, *root)) return sentence(texts::kNotAuthorised);
  if (access == Access::kWrite) PELLIX_TRY_VOID(check_repo_internals(target, root, full));
  return ResolvedPath{target, root};
}

}  // namespace pellix::tools
