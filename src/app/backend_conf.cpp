/*
 * Parses the TOML text and takes two optional strings from its `backend` table. Every failure
 * returns nothing, and `error` tells a TOML fault or wrong type apart from invalid UTF-8, so the
 * caller must pass it in empty. A missing table or key is no failure: the fields stay unset.
 */
#include "src/app/backend_conf.hpp"

#include <sstream>

#include <toml++/toml.h>

#include "src/base/utf8.hpp"

namespace pellix::app {

namespace {

// A wrong type for `backend` or one of its keys fails like a syntax error.
std::optional<std::string> read_string_key(const toml::table& backend, std::string_view key, std::string& error) {
  const toml::node* node = backend.get(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* s = node->as_string()) return s->get();
  std::ostringstream msg;
  msg << "invalid type: " << node->type() << ", expected a string for key `backend." << key << "` at line "
      << node->source().begin.line << " column " << node->source().begin.column;
  error = msg.str();
  return std::nullopt;
}

}  // namespace

std::optional<ConfOrigins> read_backend_conf_text(std::string_view text, std::string_view source, std::string& error) {
  if (!utf8::is_valid(text)) return std::nullopt;
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << e.description() << " at line " << e.source().begin.line << " column " << e.source().begin.column;
    error = msg.str();
    return std::nullopt;
  }
  const toml::node* backend_node = root.get("backend");
  if (backend_node == nullptr) return ConfOrigins{};
  const toml::table* backend = backend_node->as_table();
  if (backend == nullptr) {
    std::ostringstream msg;
    msg << "invalid type: " << backend_node->type() << ", expected a table for key `backend`";
    error = msg.str();
    return std::nullopt;
  }
  ConfOrigins out;
  out.kivra_url = read_string_key(*backend, "kivra_url", error);
  // An absent key and a wrong type both come back as nothing, so only `error` separates them here.
  if (!error.empty()) return std::nullopt;
  out.moxdal_url = read_string_key(*backend, "moxdal_url", error);
  if (!error.empty()) return std::nullopt;
  return out;
}

}  // namespace pellix::app
