#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "src/base/utf8.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/glob_match.hpp"
#include "src/node/tools/line_matcher.hpp"
#include "src/node/tools/ordered_hits.hpp"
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

// ASCII bytes are whole characters, so only the part from the first other byte
// needs the full check; most source files end here.
bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i == bytes.size() || utf8::is_valid(bytes.substr(i));
}

// Whether the walk's own stat would have kept the file: a regular file
// within the size limit.
bool walk_would_keep(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) <= kWalkMaxFileSize;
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
  auto walk_in_order = [&](const EmitFn& emit) {
    TreeWalk walk;
    walk.boundary = where.share_root;
    // Each file is opened and checked by a worker: no stat per file here,
    // and the file budget is kept by the join, in walk order.
    walk.check_sizes = false;
    walk.budget = UINT64_MAX;
    walk.on_file = emit;
    walk_share_tree(where.target, 0, walk);
  };
  auto search_one = [&](const fs::path& file, std::size_t cap) {
    FileHits found;
    if (!glob.empty() && !glob_match(glob, utf8::make_valid(file.filename().string()))) {
      found.counted = walk_would_keep(file);
      return found;
    }
    const RegularRead r = read_regular_file(file, kWalkMaxFileSize);
    switch (r.status) {
      case ReadStatus::kOk:
        break;
      case ReadStatus::kOpenFailed:
        found.counted = walk_would_keep(file);
        return found;
      case ReadStatus::kNotRegular:
        found.counted = false;
        return found;
      case ReadStatus::kTooLarge:  // by its size, or it grew past the limit while read
        found.counted = static_cast<std::uint64_t>(r.st.st_size) <= kWalkMaxFileSize;
        return found;
      case ReadStatus::kReadFailed:
        return found;
    }
    if (r.bytes.find('\0') != std::string::npos || !valid_utf8(r.bytes)) return found;
    std::string label;
    matcher.scan(r.bytes, [&](std::uint64_t no, std::string_view line) {
      if (label.empty()) label = label_of(file, where.target);
      const std::string_view shown = utf8::cut_chars(utf8::trim(line), kSearchHitChars);
      found.hits.push_back(label + ":" + std::to_string(no) + ":" + std::string(shown));
      return found.hits.size() < cap;
    });
    return found;
  };
  OrderedSearch how;
  how.max_hits = kSearchMaxHits;
  how.budget = kSearchFileBudget;
  OrderedHits hits = collect_hits_in_order(walk_in_order, search_one, how);

  Json lines = Json::array();
  for (auto& h : hits.hits) lines.push_back(std::move(h));
  const bool truncated = hits.truncated;
  return Json{{"ok", true}, {"lines", std::move(lines)}, {"truncated", truncated}};
}

}  // namespace pellix::tools
