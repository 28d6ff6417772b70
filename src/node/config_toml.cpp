#include "src/node/config_toml.hpp"

#include <cstdio>
#include <toml++/toml.h>

#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/texts.hpp"

namespace pellix::node {

namespace texts = core_texts;

namespace {

std::string_view kind_name(toml::node_type t) {
  switch (t) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "local date";
    case toml::node_type::time: return "local time";
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "value";
  }
}

Error wrong_kind(const toml::node& value, std::string_view expected, std::string_view key) {
  const auto& at = value.source().begin;
  return fail(fill(texts::kWrongType, kind_name(value.type()), expected, key, static_cast<long long>(at.line),
                   static_cast<long long>(at.column)));
}

std::string child_key(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return std::string(parent) + "." + std::string(key);
}

Status read_text(const toml::node& value, std::string_view key, std::string& out) {
  const auto* s = value.as_string();
  if (!s) return wrong_kind(value, texts::kExpectString, key);
  out = s->get();
  return {};
}

Status read_bool(const toml::node& value, std::string_view key, bool& out) {
  const auto* b = value.as_boolean();
  if (!b) return wrong_kind(value, texts::kExpectBool, key);
  out = b->get();
  return {};
}

// One text field of a record, by its key.
template <class Record>
struct TextField {
  std::string_view key;
  std::string Record::*member;
};

// Decodes a table whose every known key is a text; unknown keys are skipped.
template <class Record, std::size_t N>
Status decode_text_record(const toml::node& value, std::string_view key, std::string_view record_name,
                          const TextField<Record> (&fields)[N], Record& out) {
  const auto* table = value.as_table();
  if (!table) return wrong_kind(value, record_name, key);
  for (auto&& [k, v] : *table) {
    for (const auto& f : fields) {
      if (k.str() == f.key) PELLIX_TRY_VOID(read_text(v, child_key(key, f.key), out.*(f.member)));
    }
  }
  return {};
}

constexpr TextField<ServerCfg> kServerFields[] = {
    {"base_url", &ServerCfg::base_url}, {"token", &ServerCfg::token}, {"name", &ServerCfg::name}};
constexpr TextField<UlvediCfg> kUlvediFields[] = {{"dir", &UlvediCfg::dir}};
constexpr TextField<FsShare> kShareFields[] = {
    {"name", &FsShare::name}, {"path", &FsShare::path}, {"mode", &FsShare::mode}};

Status decode_node(const toml::node& value, NodeCfg& out) {
  const auto* table = value.as_table();
  if (!table) return wrong_kind(value, texts::kStructNodeCfg, "node");
  for (auto&& [k, v] : *table) {
    if (k.str() == "mode") PELLIX_TRY_VOID(read_text(v, "node.mode", out.mode));
    if (k.str() == "agent_tasks") PELLIX_TRY_VOID(read_bool(v, "node.agent_tasks", out.agent_tasks));
    if (k.str() == "browser_tasks") PELLIX_TRY_VOID(read_bool(v, "node.browser_tasks", out.browser_tasks));
  }
  return {};
}

Status decode_shares(const toml::node& value, std::vector<FsShare>& out) {
  const auto* array = value.as_array();
  if (!array) return wrong_kind(value, texts::kExpectSequence, "fs_shares");
  for (const auto& item : *array) {
    FsShare share;
    PELLIX_TRY_VOID(decode_text_record(item, "fs_shares", texts::kStructFsShare, kShareFields, share));
    out.push_back(std::move(share));
  }
  return {};
}

Status decode_root(const toml::table& root, RawCfg& cfg) {
  for (auto&& [k, v] : root) {
    const std::string_view key = k.str();
    if (key == "server") {
      PELLIX_TRY_VOID(decode_text_record(v, "server", texts::kStructServerCfg, kServerFields, cfg.server));
    } else if (key == "ulvedi") {
      PELLIX_TRY_VOID(decode_text_record(v, "ulvedi", texts::kStructUlvediCfg, kUlvediFields, cfg.ulvedi));
    } else if (key == "node") {
      PELLIX_TRY_VOID(decode_node(v, cfg.node));
    } else if (key == "fs_shares") {
      PELLIX_TRY_VOID(decode_shares(v, cfg.fs_shares));
    }
  }
  return {};
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool literal_can_hold(std::string_view text) {
  for (const unsigned char c : text) {
    if (c == '\'' || (is_control(c) && c != '\t')) return false;
  }
  return true;
}

std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (is_control(c)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

void key_line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" = ").append(value).append("\n");
}

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

Result<RawCfg> decode_config_text(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(fill(texts::kSyntaxError, static_cast<long long>(at.line), static_cast<long long>(at.column),
                     e.description()));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  RawCfg cfg;
  PELLIX_TRY_VOID(decode_root(root, cfg));
  return cfg;
}

Result<RawCfg> read_config_file(const std::filesystem::path& path) {
  PELLIX_TRY(std::string text, read_file(path));
  if (!utf8::is_valid(text)) return fail(std::string(texts::kNotUtf8));
  return decode_config_text(text);
}

std::string toml_string(std::string_view text) {
  // A text that is not UTF-8 cannot be a TOML string; writing it raw would make
  // the whole file unreadable.
  const std::string valid = utf8::make_valid(text);
  if (valid.find('\\') != std::string::npos && literal_can_hold(valid)) return "'" + valid + "'";
  return basic_string(valid);
}

std::string encode_config(const RawCfg& cfg) {
  std::string out;
  if (cfg.fs_shares.empty()) out += "fs_shares = []\n\n";
  out += "[server]\n";
  key_line(out, "base_url", toml_string(cfg.server.base_url));
  key_line(out, "token", toml_string(cfg.server.token));
  key_line(out, "name", toml_string(cfg.server.name));
  out += "\n[ulvedi]\n";
  key_line(out, "dir", toml_string(cfg.ulvedi.dir));
  out += "\n[node]\n";
  key_line(out, "mode", toml_string(cfg.node.mode));
  key_line(out, "agent_tasks", bool_text(cfg.node.agent_tasks));
  key_line(out, "browser_tasks", bool_text(cfg.node.browser_tasks));
  for (const auto& share : cfg.fs_shares) {
    out += "\n[[fs_shares]]\n";
    key_line(out, "name", toml_string(share.name));
    key_line(out, "path", toml_string(share.path));
    key_line(out, "mode", toml_string(share.mode));
  }
  return out;
}

}  // namespace pellix::node
