// Cutting and paging texts for the model and the user. Counts are Unicode
// characters; a cut never splits a character. Invalid UTF-8 bytes count as
// one character each and are passed through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::exec {

// The first n characters followed by the cut mark, or the text unchanged
// when it has at most n characters.
std::string truncate_chars(std::string_view text, std::size_t n);

// The last n characters behind a note of how many were dropped, or the text
// unchanged when it has at most n characters.
std::string keep_text_tail(std::string_view text, std::size_t n);

// One page of numbered lines for read_file. offset counts from 1 (0 reads as
// 1); limit 0 reads as 2000.
std::string page_file_text(std::string_view text, std::uint64_t offset, std::uint64_t limit);

// The first max_parts parts joined with sep.
std::string join_texts(const std::vector<std::string>& parts, std::string_view sep,
                       std::size_t max_parts = static_cast<std::size_t>(-1));

}  // namespace pellix::exec
