// UTF-8 helpers. Lengths are Unicode scalar values; invalid bytes never read
// out of bounds and count as one character each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar value at s[pos]; sets len to the bytes used (1 for an invalid byte,
// which decodes as U+FFFD).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len);

void append(std::string& out, char32_t cp);

bool is_valid(std::string_view s);
// Invalid sequences become U+FFFD.
std::string make_valid(std::string_view s);

std::size_t count_chars(std::string_view s);
// The first n characters.
std::string_view cut_chars(std::string_view s, std::size_t n);
// Byte offset of the n-th character (s.size() when n is past the end).
std::size_t byte_offset_of_char(std::string_view s, std::size_t n);
// The last n characters.
std::string_view last_chars(std::string_view s, std::size_t n);
// Largest prefix of at most max_bytes that ends on a character boundary.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);

// Unicode White_Space property.
bool is_space(char32_t cp);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full Unicode lower-casing (ICU, root locale).
std::string to_lower(std::string_view s);

}  // namespace pellix::utf8
