#include "src/shell/bridge/command_bridge.hpp"

#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "src/base/text_template.hpp"
#include "src/shell/bridge/texts.hpp"

namespace pellix::shell::bridge {

namespace {

// Short form of a value for the reason text; long strings are cut.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + std::string(v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + dump_json(v) + "`";
    case Json::value_t::number_float: return "floating point `" + dump_json(v) + "`";
    case Json::value_t::string: {
      std::string s = v.get<std::string>();
      if (s.size() > 64) s = s.substr(0, 64) + "…";
      return "string " + dump_json(Json(s));
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Nothing when the value fits the type, else the reader's reason.
std::optional<std::string> type_error(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::Value: return std::nullopt;
    case ArgType::Text:
      if (v.is_string()) return std::nullopt;
      return "invalid type: " + unexpected(v) + ", expected a string";
    case ArgType::Bool:
      if (v.is_boolean()) return std::nullopt;
      return "invalid type: " + unexpected(v) + ", expected a boolean";
    case ArgType::U32:
      if (v.is_number_unsigned() || v.is_number_integer()) {
        const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 0xFFFFFFFFull
                                                 : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll;
        if (fits) return std::nullopt;
        return "invalid value: " + unexpected(v) + ", expected u32";
      }
      return "invalid type: " + unexpected(v) + ", expected u32";
  }
  return std::nullopt;
}

Result<Json> run_body(const std::string& key, const CommandBody& body, const CommandArgs& args) {
  try {
    return body(args);
  } catch (...) {
    return fail(fill(texts::kCommandCrashed, key));
  }
}

// The page's reply can be given once only: a second answer is dropped.
Responder answer_once(Responder respond) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [done, respond = std::move(respond)](Result<Json> r) {
    if (!done->exchange(true)) respond(std::move(r));
  };
}

// A later body that throws answers with the crash text (unless it answered already).
void start_later(const CommandDef& def, const CommandArgs& args, const Responder& respond) {
  try {
    def.later(args, respond);
  } catch (...) {
    respond(fail(fill(texts::kCommandCrashed, def.key)));
  }
}

}  // namespace

Result<Json> read_args(const CommandDef& def, const Json& args, bool bytes_payload) {
  Json out = Json::object();
  for (const auto& spec : def.args) {
    if (bytes_payload) return fail(fill(texts::kBytesPayload, def.key, spec.key));
    const Json* v = args.is_object() ? json_member(args, spec.key) : nullptr;
    if (v == nullptr) return fail(fill(texts::kMissingKey, def.key, spec.key));
    if (auto why = type_error(*v, spec.type)) return fail(fill(texts::kInvalidArgs, spec.key, def.key, *why));
    out[spec.key] = *v;
  }
  return out;
}

LaterBody answer_from_own_thread(std::string key, CommandBody body) {
  return [key = std::move(key), body = std::move(body)](const CommandArgs& args, Responder answer) {
    try {
      std::thread([key, body, args, answer] { answer(run_body(key, body, args)); }).detach();
    } catch (const std::system_error&) {
      answer(fail(fill(texts::kCommandCrashed, key)));
    }
  };
}

CommandBridge::CommandBridge(BridgeDeps deps) : deps_(std::move(deps)) {}

void CommandBridge::add(CommandDef def) {
  auto key = def.key;
  commands_[key] = std::make_shared<const CommandDef>(std::move(def));
}

std::vector<std::string> CommandBridge::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, _] : commands_) out.push_back(k);
  return out;
}

const CommandDef* CommandBridge::find(const std::string& key) const {
  const auto it = commands_.find(key);
  return it == commands_.end() ? nullptr : it->second.get();
}

void CommandBridge::call(BridgeCall call, Responder respond) const {
  const std::string& key = call.command;
  const auto it = commands_.find(key);
  const bool known = it != commands_.end() || (deps_.authority && app::is_known_command_key(*deps_.authority, key));
  if (!known) return respond(fail(fill(texts::kCommandNotFound, key)));

  call.site.command_key = key;
  const bool admitted = deps_.authority && app::ui_page_admitted(call.site) &&
                        app::command_allowed(*deps_.authority, call.site);
  if (!admitted) return respond(fail(fill(texts::kNotAllowedByAcl, key)));
  if (it == commands_.end()) return respond(fail(fill(texts::kCommandNotFound, key)));

  std::shared_ptr<const CommandDef> def = it->second;
  auto work = [def, call = std::move(call), respond = answer_once(std::move(respond)), deps = deps_]() {
    CommandArgs args;
    args.site = call.site;
    args.app = deps.app;
    if (def->needs_state) {
      args.state = deps.state ? deps.state() : nullptr;
      if (!args.state) return respond(fail(fill(texts::kStateNotManaged, "state", def->key)));
    }
    auto values = read_args(*def, call.args, call.bytes_payload);
    if (!values) return respond(std::move(values).take_error());
    args.values = std::move(*values);
    if (def->run == RunKind::Later) return start_later(*def, args, respond);
    respond(run_body(def->key, def->body, args));
  };
  if (def->run != RunKind::Sync && deps_.run_async) {
    deps_.run_async(std::move(work));
  } else {
    work();
  }
}

}  // namespace pellix::shell::bridge
