/*
 * Walks UTF-8 text one scalar value at a time, with decode_at() as the step that counting,
 * cutting, trimming and validating share. Each loop advances by the length it reports, which is at
 * least 1, so it ends even on broken input. That length also tells a real U+FFFD (3 bytes) from an
 * invalid byte (1 byte). Cuts and trims return views into the caller's text, which must outlive
 * them.
 */
#include "src/base/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pellix::utf8 {

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(pos);
  len = 1;
  if (c < 0x80) return c;
  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms and F5 to FF only values above U+10FFFF, so they
  // fall through as invalid, like a stray continuation byte. Example: E2 82 AC starts with cp 2,
  // becomes 0x82 and ends as 0x20AC.
  if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
  else return kReplacement;
  if (pos + need >= s.size()) return kReplacement;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char cc = b(pos + i);
    if ((cc & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms such as E0 80 80 (value 0, below 0x800) and encoded surrogates. len is
  // still 1 here, so the caller resumes at the very next byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  len = need + 1;
  return cp;
}

void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = decode_at(s, i, len);
    if (cp == kReplacement && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += len;
  }
  return true;
}

std::string make_valid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = decode_at(s, i, len);
    // A lone E2 before "a" becomes U+FFFD, and the "a" is kept.
    if (len > 1 || cp != kReplacement) out.append(s.substr(i, len));
    else append(out, kReplacement);
    i += len;
  }
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t len;
    decode_at(s, i, len);
    i += len;
  }
  return n;
}

std::size_t byte_offset_of_char(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    std::size_t len;
    decode_at(s, i, len);
    i += len;
  }
  return i;
}

std::string_view cut_chars(std::string_view s, std::size_t n) {
  return s.substr(0, byte_offset_of_char(s, n));
}

std::string_view last_chars(std::string_view s, std::size_t n) {
  const std::size_t total = count_chars(s);
  if (total <= n) return s;
  // With 5 characters and n = 2 the view starts at character 3, counted from the front.
  return s.substr(byte_offset_of_char(s, total - n));
}

std::string_view cut_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    decode_at(s, i, len);
    // With max_bytes = 4 and two 3-byte characters, the second would end at 6, so the cut stays at
    // 3.
    if (i + len > max_bytes) break;
    i += len;
  }
  return s.substr(0, i);
}

bool is_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    const char32_t cp = decode_at(s, i, len);
    // An invalid byte counts as text and stops the trimming.
    if (!(len > 1 || cp != kReplacement) || !is_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space character ended.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t cp = decode_at(s, i, len);
    const bool valid = len > 1 || cp != kReplacement;
    i += len;
    if (!valid || !is_space(cp)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_lower(std::string_view s) {
  // Broken bytes are replaced before ICU sees them. The result may differ in byte length from the
  // input.
  const std::string valid = make_valid(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace pellix::utf8
