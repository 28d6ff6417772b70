#include <optional>

#include "src/node/node_clock.hpp"
#include "src/base/files.hpp"
#include "src/base/json.hpp"
#include "src/node/node_status.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

constexpr std::int64_t kOnlineWindowSecs = 60;
// node-state.json is a few dozen bytes; anything far larger is not ours.
constexpr std::size_t kStateFileMaxBytes = 64 * 1024;

}  // namespace

void write_node_state(const NodeCtx& ctx) {
  const Json state{{"name", ctx.name},
                   {"server", cached_config(*ctx.store).server.base_url},
                   {"ts", node_unix_seconds()},
                   {"version", texts::kProgramVersion}};
  // Replaced whole, so the desktop's reader never meets half a file.
  (void)write_file_atomic(ctx.dir / texts::kNodeStateFileName, dump_json(state));
}

NodeStateRead read_node_state(const std::filesystem::path& dir) {
  auto text = read_file(dir / texts::kNodeStateFileName, kStateFileMaxBytes);
  if (!text) return {};
  auto parsed = parse_json(*text);
  if (!parsed) return {};
  const std::int64_t ts = json_i64(*parsed, "ts").value_or(0);
  NodeStateRead out;
  out.online = static_cast<__int128>(node_unix_seconds()) - ts < kOnlineWindowSecs;
  out.name = json_string_or(*parsed, "name");
  return out;
}

}  // namespace pellix::node
