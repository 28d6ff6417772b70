// JSON helpers over nlohmann::json. Objects are std::map-backed, so keys are
// written in byte order, as every JSON text of the system must be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/base/result.hpp"

namespace pellix {

using Json = nlohmann::json;

inline constexpr int kDefaultJsonDepth = 64;

struct JsonParseOptions {
  int max_depth = kDefaultJsonDepth;
  // A key that occurs twice in one object fails the whole text with
  // "duplicate field `{key}`" (readers whose format gives duplicates no meaning).
  bool refuse_duplicate_keys = false;
};

// Strict parse of outside input: no exceptions, nesting deeper than max_depth refused.
Result<Json> parse_json(std::string_view text, int max_depth = kDefaultJsonDepth);
Result<Json> parse_json(std::string_view text, const JsonParseOptions& options);

// Compact dump; invalid UTF-8 in strings is replaced, never thrown on.
std::string dump_json(const Json& j);

// Checked getters: absent or of another kind gives nullopt.
std::optional<std::string> json_string(const Json& obj, std::string_view key);
std::optional<bool> json_bool(const Json& obj, std::string_view key);
std::optional<std::int64_t> json_i64(const Json& obj, std::string_view key);
std::optional<std::uint64_t> json_u64(const Json& obj, std::string_view key);
std::optional<double> json_number(const Json& obj, std::string_view key);
const Json* json_member(const Json& obj, std::string_view key);
const Json* json_object(const Json& obj, std::string_view key);
const Json* json_array(const Json& obj, std::string_view key);

// Text of a member with a fallback (absent or not a string).
std::string json_string_or(const Json& obj, std::string_view key, std::string_view fallback = "");

}  // namespace pellix
