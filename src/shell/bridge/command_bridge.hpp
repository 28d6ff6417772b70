// The command bridge without GTK: command key → handler, with the capability
// check, the argument reading and the sync/async split. The GTK glue only
// moves JSON in and out (and says which window and page a call came from).
//
// Thread-safety: add() during set-up only; call() from the desktop event loop's
// thread. Async and later bodies start on the runner given at construction.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/app/capability.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/shell/node_ui_state.hpp"

namespace pellix::shell::bridge {

enum class ArgType { Text, Bool, U32, Value };

struct ArgSpec {
  std::string key;
  ArgType type = ArgType::Text;
};

// Sync: on the desktop event loop's thread. Async: a short body on the shell's
// asynchronous runtime. Later: a body that starts its work on that runtime,
// returns at once and answers when the work ends, so it holds no worker while
// it waits (long bodies take this form; see answer_from_own_thread).
enum class RunKind { Sync, Async, Later };

// What a body receives: the page's arguments (read and type-checked) and the
// values the shell injects.
struct CommandArgs {
  Json values = Json::object();
  std::shared_ptr<const NodeUiState> state;
  AppHandle app;
  app::CallSite site;

  const std::string& text(const std::string& key) const { return values.at(key).get_ref<const std::string&>(); }
  bool flag(const std::string& key) const { return values.at(key).get<bool>(); }
  std::uint32_t u32(const std::string& key) const { return values.at(key).get<std::uint32_t>(); }
};

using CommandBody = std::function<Result<Json>(const CommandArgs&)>;

// Called exactly once per call, from any thread.
using Responder = std::function<void(Result<Json>)>;

// The body of a Later command: keeps `answer` and calls it once, from any
// thread, when its work has ended. It must not block the thread it starts on.
using LaterBody = std::function<void(const CommandArgs&, Responder answer)>;

struct CommandDef {
  std::string key;  // bare name, or "plugin:{module}|{command}"
  std::vector<ArgSpec> args;
  bool needs_state = false;
  bool needs_app = false;
  RunKind run = RunKind::Sync;
  CommandBody body;  // Sync and Async
  LaterBody later;   // Later
};

struct BridgeCall {
  std::string command;
  Json args = Json::object();
  bool bytes_payload = false;  // the page passed raw bytes instead of an object
  app::CallSite site;          // command_key is filled by the bridge
};

struct BridgeDeps {
  std::shared_ptr<const app::CommandAuthority> authority;
  std::function<void(std::function<void()>)> run_async;  // the shell's asynchronous runtime
  std::function<std::shared_ptr<const NodeUiState>()> state;  // null until set-up registered it
  AppHandle app;
};

class CommandBridge {
 public:
  explicit CommandBridge(BridgeDeps deps);

  void add(CommandDef def);
  bool has(const std::string& key) const { return commands_.count(key) > 0; }
  std::vector<std::string> keys() const;
  const CommandDef* find(const std::string& key) const;

  void call(BridgeCall call, Responder respond) const;

 private:
  BridgeDeps deps_;
  std::map<std::string, std::shared_ptr<const CommandDef>> commands_;
};

// A long blocking body in the answer-later form: each call runs `body` on a
// thread of its own and answers when it returns; "{key} crashed" when it throws.
LaterBody answer_from_own_thread(std::string key, CommandBody body);

// Reads the page's arguments by the command's specs; the first failure is the
// bridge's text.
Result<Json> read_args(const CommandDef& def, const Json& args, bool bytes_payload);

}  // namespace pellix::shell::bridge
