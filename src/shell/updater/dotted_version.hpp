// "major.minor.patch" of three unsigned 64-bit decimal numbers, each with an
// optional leading "+"; anything else (a fourth part, a suffix, white space,
// an empty part, a value past 2^64-1) is not a version.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace pellix::shell::updater {

using DottedVersion = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

std::optional<DottedVersion> parse_dotted_version(std::string_view text);

// True when both parse and `candidate` is strictly greater, part by part.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace pellix::shell::updater
