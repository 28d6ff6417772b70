/*
 * Cuts texts by characters and renders numbered pages of a file. The templates come from
 * texts.hpp, and their marks and notes are added on top of the requested length.
 */
#include "exec-core/src/text_utils.hpp"

#include <algorithm>
#include <limits>

#include "exec-core/src/texts.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {
constexpr std::uint64_t kDefaultPageLines = 2000;
}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
  const std::string_view head = utf8::cut_chars(text, n);
  // cut_chars returns a prefix, so equal sizes mean nothing was cut.
  if (head.size() == text.size()) return std::string(text);
  return pellix::fill(texts::kTruncated, head);
}

std::string keep_text_tail(std::string_view text, std::size_t n) {
  const std::size_t total = utf8::count_chars(text);
  if (total <= n) return std::string(text);
  return pellix::fill(texts::kTailDropped, total - n, utf8::last_chars(text, n));
}

std::string page_file_text(std::string_view text, std::uint64_t offset, std::uint64_t limit) {
  // A closing line feed opens one more, empty line: "a\n" has 2 lines and an empty text has 1.
  const std::uint64_t total = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::uint64_t start = offset == 0 ? 1 : offset;
  if (total < start) return pellix::fill(texts::kPageNoSuchLine, total, start);
  const std::uint64_t lines = limit == 0 ? kDefaultPageLines : limit;
  // start + lines - 1 without overflow; lines >= 1 here.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - start;
  const std::uint64_t last = lines - 1 > room ? total : std::min(start + (lines - 1), total);

  // Skip to the first requested line.
  std::size_t pos = 0;
  // start <= total guarantees a line feed for each find; otherwise npos + 1 would wrap to 0 and
  // restart at the top.
  for (std::uint64_t k = 1; k < start; ++k) pos = text.find('\n', pos) + 1;

  std::string out;
  for (std::uint64_t k = start; k <= last; ++k) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    out += pellix::fill(texts::kPageLine, k, line);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  if (last < total) out += pellix::fill(texts::kPageFooterMore, start, last, total, last + 1);
  else out += pellix::fill(texts::kPageFooterEnd, start, last, total);
  return out;
}

std::string join_texts(const std::vector<std::string>& parts, std::string_view sep, std::size_t max_parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size() && i < max_parts; ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace pellix::exec
