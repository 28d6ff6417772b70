#include "src/node/node_status.hpp"

#include <sys/stat.h>

#include <optional>

#include "src/node/node_clock.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/accounts_view.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

constexpr std::size_t kLastLineChars = 200;
// Only the end of the log matters; its size is the collector's business.
constexpr std::size_t kLogTailBytes = 64 * 1024;

Json file_age(const std::filesystem::path& file, std::int64_t now) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  if (st.st_mtim.tv_sec < 0) return nullptr;
  return now - static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// The last line of the text: lines end at "\n" (a "\r" before it dropped) and
// a final line end starts no new line. Nothing for the empty text.
std::optional<std::string_view> last_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  const auto nl = text.rfind('\n');
  return nl == std::string_view::npos ? text : text.substr(nl + 1);
}

std::optional<std::string> collector_last_line(const std::filesystem::path& log) {
  auto tail = read_file_tail(log, kLogTailBytes);
  if (!tail) return std::nullopt;
  std::string_view text = tail->bytes;
  if (!tail->from_start) {
    // The cut may land inside a character.
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) text.remove_prefix(1);
  }
  if (!utf8::is_valid(text)) return std::nullopt;
  auto line = last_line(text);
  if (!line) return std::nullopt;
  return std::string(utf8::last_chars(*line, kLastLineChars));
}

}  // namespace

Json share_inventory_json(const std::vector<FsShare>& shares) {
  Json out = Json::array();
  for (const auto& share : shares) out.push_back(Json{{"mode", share.mode}, {"name", share.name}});
  return out;
}

Json collector_status(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0) return Json{{"present", false}};
  Json out{{"present", true}};
  const std::int64_t now = node_unix_seconds();
  const std::filesystem::path folder(dir);
  const std::pair<std::string_view, std::string_view> files[] = {
      {texts::kBizStateName, texts::kBizStateFile},
      {texts::kFollowStateName, texts::kFollowStateFile},
      {texts::kCollectorLogName, texts::kCollectorLogFile},
  };
  for (const auto& [name, file] : files) out[fill(texts::kAgeKey, name)] = file_age(folder / file, now);
  if (auto line = collector_last_line(folder / texts::kCollectorLogFile)) out["collector_last_line"] = *line;
  return out;
}

Json build_node_status(const NodeCtx& ctx) {
  Json out = Json::object();
  out["fs_shares"] = share_inventory_json(load_config_or_default(*ctx.store));
  out["control"] = full_control_on(*ctx.store) ? texts::kControlFull : texts::kControlDefault;
  out["ulvedi"] = collector_status(ctx.ulvedi_dir);
  out["accounts"] = accounts_store_json();
  return out;
}

}  // namespace pellix::node
