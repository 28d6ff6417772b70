// The search's collector of candidate files: depth first, in enumeration
// order, bounded by folder depth, file size and a file budget shared by the
// whole walk.
//
// It never reads file contents, never enters a link, and keeps only regular
// files: a link counts when it leads to a regular file inside `boundary`
// (anything else it leads to is left out), so a walk never leaves the share.
//
// Thread-safety: stateless; a TreeWalk belongs to one caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pellix::tools {

inline constexpr int kWalkMaxDepth = 16;
inline constexpr std::uint64_t kWalkMaxFileSize = 1048576;
inline constexpr std::uint64_t kSearchFileBudget = 20000;

struct TreeWalk {
  // Links must resolve inside this folder (the share's canonical root); none
  // lets links lead anywhere (an absolute path in full control).
  std::optional<std::filesystem::path> boundary;
  std::uint64_t budget = kSearchFileBudget;
  // When false, a regular file is taken by its folder entry alone, without a
  // stat: a caller that opens each file anyway checks the size (and the kind)
  // there, and keeps the budget itself, counting only the files that pass.
  bool check_sizes = true;
  std::vector<std::filesystem::path> files;
  // When set, each file goes here as it is found instead of into `files`;
  // false ends the walk.
  std::function<bool(std::filesystem::path)> on_file;
};

// Appends the files below `folder` (depth 0 is `folder` itself); reports no
// error: what cannot be read is left out.
void walk_share_tree(const std::filesystem::path& folder, int depth, TreeWalk& walk);

}  // namespace pellix::tools
