#include "exec-core/src/markers.hpp"

#include "exec-core/src/texts.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

MarkerScan find_conclusion_marker(std::string_view text) {
  // Both markers have the same byte length and cannot overlap each other, so
  // the next position of the marker not taken stays valid: each is searched
  // for again only once it is passed, and the scan stays linear.
  static_assert(texts::kMarkerSolved.size() == texts::kMarkerInProgress.size());
  constexpr std::size_t kLen = texts::kMarkerSolved.size();
  std::string out;
  bool solved = false;
  std::size_t pos = 0;
  std::size_t next_solved = text.find(texts::kMarkerSolved);
  std::size_t next_in_progress = text.find(texts::kMarkerInProgress);
  while (next_solved != std::string_view::npos || next_in_progress != std::string_view::npos) {
    const bool is_solved = next_solved < next_in_progress;
    const std::size_t at = is_solved ? next_solved : next_in_progress;
    out.append(text.substr(pos, at - pos));
    pos = at + kLen;
    solved = is_solved;
    if (is_solved) next_solved = text.find(texts::kMarkerSolved, pos);
    else next_in_progress = text.find(texts::kMarkerInProgress, pos);
  }
  out.append(text.substr(pos));
  return MarkerScan{std::string(utf8::trim(out)), solved};
}

}  // namespace pellix::exec
