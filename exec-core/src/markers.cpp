#include "exec-core/src/markers.hpp"

#include "exec-core/src/texts.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

MarkerScan find_conclusion_marker(std::string_view text) {
  // Both markers have the same byte length and cannot overlap each other.
  static_assert(texts::kMarkerSolved.size() == texts::kMarkerInProgress.size());
  std::string out;
  bool solved = false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t a = text.find(texts::kMarkerSolved, pos);
    const std::size_t b = text.find(texts::kMarkerInProgress, pos);
    if (a == std::string_view::npos && b == std::string_view::npos) break;
    const bool is_solved = a < b;
    const std::size_t at = is_solved ? a : b;
    out.append(text.substr(pos, at - pos));
    pos = at + texts::kMarkerSolved.size();
    solved = is_solved;
  }
  out.append(text.substr(pos));
  return MarkerScan{std::string(utf8::trim(out)), solved};
}

}  // namespace pellix::exec
