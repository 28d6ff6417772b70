#include <sys/stat.h>

#include <algorithm>

#include "src/base/utf8.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/glob_match.hpp"
#include "src/node/tools/line_matcher.hpp"
#include "src/node/tools/regular_read.hpp"
#include "src/node/tools/share_path.hpp"
#include "src/node/tools/texts.hpp"
#include "src/node/tools/tree_walk.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;

namespace {

Error sentence(std::string_view text) { return fail(std::string(text)); }

std::string label_of(const fs::path& file, const fs::path& folder) {
  std::string label = path_within(file, folder) ? file.lexically_relative(folder).string() : file.string();
  std::replace(label.begin(), label.end(), '\\', '/');
  return utf8::make_valid(label);
}

}  // namespace

Result<Json> fs_search(node::ConfigStore& config, const Json& args) {
  const std::string pattern(utf8::trim(json_string_or(args, "pattern")));
  if (pattern.empty()) return sentence(texts::kNoPattern);
  const std::string glob(utf8::trim(json_string_or(args, "glob")));
  PELLIX_TRY(const ResolvedPath where, resolve_share_path(args, config, Access::kRead));
  struct stat st {};
  if (::stat(where.target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return sentence(texts::kNotAFolder);

  const LineMatcher matcher(pattern);
  TreeWalk walk;
  walk.boundary = where.share_root;
  walk_share_tree(where.target, 0, walk);

  Json lines = Json::array();
  bool truncated = false;
  for (const auto& file : walk.files) {
    if (!glob.empty() && !glob_match(glob, utf8::make_valid(file.filename().string()))) continue;
    const RegularRead r = read_regular_file(file, kWalkMaxFileSize);
    if (r.status != ReadStatus::kOk) continue;
    if (r.bytes.find('\0') != std::string::npos || !utf8::is_valid(r.bytes)) continue;
    const std::string label = label_of(file, where.target);
    matcher.scan(r.bytes, [&](std::uint64_t no, std::string_view line) {
      if (lines.size() >= kSearchMaxHits) {
        truncated = true;
        return false;
      }
      const std::string_view shown = utf8::cut_chars(utf8::trim(line), kSearchHitChars);
      lines.push_back(label + ":" + std::to_string(no) + ":" + std::string(shown));
      return true;
    });
    if (truncated) break;
  }
  return Json{{"ok", true}, {"lines", std::move(lines)}, {"truncated", truncated}};
}

}  // namespace pellix::tools
