#include "src/node/tools/line_matcher.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace pellix::tools {

namespace {

re2::RE2::Options quiet_options() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// The multi-line form anchors "^" and "$" at every line feed, as the per-line
// test does at the line's ends. Text anchors (\A, \z) and inline flags (which
// could switch the multi-line mode off again) break that equivalence.
bool whole_text_search_safe(std::string_view pattern) {
  return pattern.find("\\A") == std::string_view::npos && pattern.find("\\z") == std::string_view::npos &&
         pattern.find("(?") == std::string_view::npos;
}

// Drops every "\r" that stands just before a "\n".
std::string without_cr_before_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

LineMatcher::LineMatcher(std::string_view pattern) {
  auto re = std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), quiet_options());
  if (!re->ok()) {
    keyword_ = std::string(pattern);
    return;
  }
  re_ = std::move(re);
  if (whole_text_search_safe(pattern)) {
    auto whole = std::make_unique<re2::RE2>("(?m)(?:" + std::string(pattern) + ")", quiet_options());
    if (whole->ok()) whole_ = std::move(whole);
  }
}

LineMatcher::~LineMatcher() = default;

bool LineMatcher::matches(std::string_view line) const {
  if (re_) return re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *re_);
  return line.find(keyword_) != std::string_view::npos;
}

void LineMatcher::scan(std::string_view text, const HitFn& on_hit) const {
  std::string copy;
  if (text.find('\r') != std::string_view::npos) {
    copy = without_cr_before_lf(text);
    text = copy;
  }
  if (re_ && !whole_) {
    scan_lines(text, on_hit);
  } else {
    scan_candidates(text, on_hit);
  }
}

void LineMatcher::scan_lines(std::string_view text, const HitFn& on_hit) const {
  std::uint64_t no = 1;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (matches(line) && !on_hit(no, line)) return;
    if (last) return;
    start = end + 1;
    ++no;
  }
}

// Finds the next match in the whole text and visits only the line where it
// starts; a match that stays inside that line is a hit as it is, one that runs
// past its end is tested again on the line alone.
void LineMatcher::scan_candidates(std::string_view text, const HitFn& on_hit) const {
  const re2::StringPiece whole(text.data(), text.size());
  std::uint64_t no = 1;
  std::size_t line_start = 0;  // start of line `no`
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t hit_start, hit_end;
    if (whole_) {
      re2::StringPiece m;
      if (!whole_->Match(whole, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) return;
      hit_start = static_cast<std::size_t>(m.data() - text.data());
      hit_end = hit_start + m.size();
    } else {
      hit_start = text.find(keyword_, pos);
      if (hit_start == std::string_view::npos) return;
      hit_end = hit_start + keyword_.size();
    }
    // Move to the line that holds hit_start.
    for (;;) {
      const std::size_t nl = text.find('\n', line_start);
      if (nl == std::string_view::npos || nl >= hit_start) break;
      line_start = nl + 1;
      ++no;
    }
    std::size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const bool hit = hit_end <= line_end ? true : (whole_ && matches(line));
    if (hit && !on_hit(no, line)) return;
    if (last) return;
    line_start = pos = line_end + 1;
    ++no;
  }
}

}  // namespace pellix::tools
