#include "src/node/tools/page_text.hpp"

#include "src/base/utf8.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Joins the pieces between runs of Unicode white space with single blanks.
std::string squeeze_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(s, i, len);
    if (utf8::is_space(cp)) {
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out.push_back(' ');
      pending_blank = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

// One scan of html_to_text; `lower` is the ASCII-lower-cased page.
std::string strip_markup(std::string_view page, std::string_view lower) {
  std::string out;
  out.reserve(page.size());
  std::size_t i = 0;
  while (i < page.size()) {
    if (page[i] == '<') {
      std::string_view closing;
      if (lower.compare(i, 7, "<script") == 0) closing = "</script>";
      else if (lower.compare(i, 6, "<style") == 0) closing = "</style>";
      if (!closing.empty()) {
        const std::size_t end = lower.find(closing, i + 1);
        if (end == std::string_view::npos) break;
        i = end;  // the closing tag is dropped as a tag below
      }
      const std::size_t gt = page.find('>', i);
      if (gt == std::string_view::npos) break;
      out.push_back(' ');
      i = gt + 1;
      continue;
    }
    // Plain text up to the next tag in one piece.
    const std::size_t lt = page.find('<', i);
    const std::size_t stop = lt == std::string_view::npos ? page.size() : lt;
    out.append(page.substr(i, stop - i));
    i = stop;
  }
  return out;
}

bool div_opens_at(std::string_view lower, std::size_t i) {
  if (lower.compare(i, 4, "<div") != 0 || i + 4 >= lower.size()) return false;
  switch (lower[i + 4]) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '/': case '>': return true;
    default: return false;
  }
}

// [start, end) of the article's <div>, or npos when the page has none.
std::pair<std::size_t, std::size_t> article_div(std::string_view page, std::string_view lower) {
  constexpr std::pair<std::size_t, std::size_t> kNone{std::string_view::npos, std::string_view::npos};
  const std::size_t mark = page.find(R"(id="js_content")");
  if (mark == std::string_view::npos || mark < 4) return kNone;
  const std::size_t start = page.rfind("<div", mark - 4);
  if (start == std::string_view::npos) return kNone;
  int depth = 0;
  std::size_t i = start;
  while (i < lower.size()) {
    // Only a "<" can start either tag: skip to the next one.
    const std::size_t lt = lower.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt;
    if (div_opens_at(lower, i)) {
      ++depth;
      i += 4;
    } else if (lower.compare(i, 6, "</div>") == 0) {
      if (depth <= 1) return {start, i + 6};
      --depth;
      i += 6;
    } else {
      ++i;
    }
  }
  return kNone;
}

}  // namespace

std::string html_to_text(std::string_view page) {
  const std::string lower = ascii_lowered(page);
  return squeeze_spaces(strip_markup(page, lower));
}

std::string wechat_article_to_text(std::string_view page) {
  const std::string lower = ascii_lowered(page);
  std::string text;
  const auto [start, end] = article_div(page, lower);
  if (start != std::string_view::npos) {
    const std::string_view part = std::string_view(page).substr(start, end - start);
    text = squeeze_spaces(strip_markup(part, std::string_view(lower).substr(start, end - start)));
    if (utf8::count_chars(text) <= 4) text.clear();
  }
  if (text.empty()) text = squeeze_spaces(strip_markup(page, lower));
  if (page.find("mp-pay-preview-filter") != std::string_view::npos ||
      page.find("pay__summary-content") != std::string_view::npos) {
    text = std::string(texts::kPaidArticleNotice) + "\n" + text;
  }
  return text;
}

}  // namespace pellix::tools
