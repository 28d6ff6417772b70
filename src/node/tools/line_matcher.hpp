// The search's test of one line: a regular expression (RE2: case-sensitive,
// UTF-8, unanchored) or, when the pattern is not a valid expression, a
// case-sensitive keyword.
//
// Thread-safety: immutable after construction; scan may run on many threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace pellix::tools {

class LineMatcher {
 public:
  explicit LineMatcher(std::string_view pattern);
  ~LineMatcher();
  LineMatcher(const LineMatcher&) = delete;
  LineMatcher& operator=(const LineMatcher&) = delete;

  bool is_regex() const { return re_ != nullptr; }
  bool matches(std::string_view line) const;

  // Calls on_hit with the number (from 1) and text of every matching line, in
  // order, until it returns false. Lines end at each "\n"; a "\r" just before
  // it is not part of the line; a final "\n" leaves an empty last line.
  using HitFn = std::function<bool(std::uint64_t line_no, std::string_view line)>;
  void scan(std::string_view text, const HitFn& on_hit) const;

 private:
  void scan_lines(std::string_view text, const HitFn& on_hit) const;
  void scan_candidates(std::string_view text, const HitFn& on_hit) const;

  std::unique_ptr<re2::RE2> re_;
  // The expression in multi-line form, to find candidate lines in the whole
  // text at once; only when that finds every line the per-line test finds.
  std::unique_ptr<re2::RE2> whole_;
  std::string keyword_;
};

}  // namespace pellix::tools
