// A scenario fixture for the step cycle: feeds inputs one at a time, keeps the
// directive and the events of the last step, and reads them back by kind.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "exec-core/src/engine.hpp"
#include "exec-core/src/step.hpp"
#include "src/base/json.hpp"

namespace pellix::exec::testing {

// The runner's setup for a task (or chat) text.
inline EngineSetup runner_setup(std::string task, bool full_control, bool chat = false) {
  EngineSetup setup;
  if (!task.empty()) setup.inputs.push_back(Json{{"role", "user"}, {"text", std::move(task)}});
  setup.task_lane = !chat;
  setup.full_control = full_control && !chat;
  setup.write_tools = {"write_file"};
  setup.outward_tools = {"web_search", "web_fetch", "screen_shot"};
  setup.known_tools = {"read_file", "list_files", "search",     "write_file", "mkdir",
                       "delete",    "rename",     "web_search", "web_fetch",  "screen_shot"};
  if (setup.full_control) {
    setup.write_tools.push_back("run_cmd");
    for (const char* t : {"run_cmd", "mouse", "keyboard", "douyin.video"}) setup.known_tools.push_back(t);
    setup.command_tool = "run_cmd";
  }
  return setup;
}

// One JSON tool call as the model writes it: "tool" first.
inline std::string call_text(std::string_view tool, const Json& args = Json::object()) {
  return "{\"tool\":" + dump_json(Json(std::string(tool))) + ",\"args\":" + dump_json(args) + "}";
}

inline const std::string kLongTask = "请把项目里的接口全部重构一遍，" + std::string(200, 'x');

class EngineScenario : public ::testing::Test {
 protected:
  Engine engine;
  EngineDirective last;
  std::vector<EngineEvent> events;  // of the last step

  void start(EngineSetup setup, bool chat_lane = false, std::vector<HabitSpec> habits = {}) {
    engine = engine_new(std::move(setup));
    engine.chat_lane = chat_lane;
    engine_set_habits(engine, std::move(habits));
  }

  const EngineDirective& step(EngineInput input) {
    last = engine_step(engine, std::move(input));
    events = take_events(engine);
    return last;
  }
  const EngineDirective& begin() { return step(input::Begin{}); }
  const EngineDirective& reply(std::string text, std::uint64_t tokens = 10, bool exhausted = false) {
    return step(input::ModelReply{std::move(text), tokens, 0, exhausted});
  }
  const EngineDirective& tool_ok(Json value = Json("ok")) {
    return step(input::ToolResult{ToolOutcome::success(std::move(value))});
  }
  const EngineDirective& tool_fail(std::string text) {
    return step(input::ToolResult{ToolOutcome::failure(std::move(text))});
  }
  const EngineDirective& checks_done(std::vector<CheckOutcome> outcomes) {
    return step(input::ChecksDone{std::move(outcomes)});
  }
  const EngineDirective& user(std::string text) { return step(input::UserReply{std::move(text)}); }
  const EngineDirective& git(std::vector<std::string> problems, std::uint64_t dirty = 0, bool repo = true) {
    GitState state;
    state.problems = std::move(problems);
    state.dirty = dirty;
    state.is_repo = repo;
    return step(state);
  }

  template <class D>
  const D& as() {
    const D* d = std::get_if<D>(&last);
    if (!d) ADD_FAILURE() << "directive is of kind " << last.index();
    static const D empty{};
    return d ? *d : empty;
  }
  template <class D>
  bool is() const {
    return std::holds_alternative<D>(last);
  }

  template <class E>
  std::vector<E> of() const {
    std::vector<E> out;
    for (const EngineEvent& e : events) {
      if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& l : of<event::Log>()) out.push_back(l.text);
    return out;
  }
  bool logged(std::string_view text) const {
    const auto l = logs();
    return std::find(l.begin(), l.end(), text) != l.end();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : of<event::Message>()) out.push_back(m.text);
    return out;
  }

  std::string entry_text_at(std::size_t from_end) const {
    const Json& e = engine.ledger.at(engine.ledger.size() - 1 - from_end);
    return e.value("text", std::string());
  }
  std::string last_text() const { return entry_text_at(0); }

  // Brings a fresh task to its first model turn.
  void to_first_turn() {
    begin();
    ASSERT_TRUE(is<directive::CallModel>());
  }
  // A reply with a todo of the given items (status, text) and nothing else.
  void set_checklist(const std::vector<std::pair<std::string, std::string>>& items, const Json& checks = {}) {
    Json list = Json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      Json item{{"status", items[i].first}, {"text", items[i].second}};
      if (checks.is_array() && i < checks.size() && checks[i].is_string()) item["check"] = checks[i];
      list.push_back(item);
    }
    reply("立清单" + call_text("todo", Json{{"items", list}}));
  }
};

inline CheckOutcome check(std::string stage, bool ok, std::string cmd = "cmd") {
  CheckOutcome o;
  o.stage = std::move(stage);
  o.cmd = std::move(cmd);
  o.ok = ok;
  o.tail = ok ? "" : "error: boom";
  return o;
}

}  // namespace pellix::exec::testing
