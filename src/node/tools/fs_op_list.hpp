// The single operations behind handle_fs_op, one file each, and their limits.
//
// Thread-safety: as handle_fs_op (stateless, synchronous).
#pragma once

#include <cstdint>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/config.hpp"

namespace pellix::tools {

inline constexpr std::uint64_t kReadTextLimit = 524288;
inline constexpr std::uint64_t kReadFileLimit = 20971520;
inline constexpr std::uint64_t kWriteTextLimit = 524288;
inline constexpr std::uint64_t kWriteBytesLimit = 20971520;
inline constexpr std::uint64_t kListPageMax = 500;
inline constexpr std::size_t kSearchMaxHits = 300;
inline constexpr std::size_t kSearchHitChars = 200;

Result<Json> fs_read(node::ConfigStore& config, const Json& args);
Result<Json> fs_list(node::ConfigStore& config, const Json& args);
Result<Json> fs_write(node::ConfigStore& config, const Json& args);
Result<Json> fs_search(node::ConfigStore& config, const Json& args);
Result<Json> fs_mkdir(node::ConfigStore& config, const Json& args);
Result<Json> fs_delete(node::ConfigStore& config, const Json& args);
Result<Json> fs_rename(node::ConfigStore& config, const Json& args);

}  // namespace pellix::tools
