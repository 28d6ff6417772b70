#include "src/node/agent/session_registry.hpp"

#include <map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/text_template.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::agent {

namespace asio = boost::asio;

namespace {

struct Tables {
  std::mutex registry_mu;
  std::map<std::string, RunningSessionPtr> registry;
  std::mutex inputs_mu;
  std::map<std::string, std::vector<Json>> parked_inputs;
  std::mutex brains_mu;
  std::map<std::string, std::optional<BrainSpec>> parked_brains;
};

Tables& tables() {
  static Tables* t = new Tables;  // lives to the end: sessions may still end during exit
  return *t;
}

}  // namespace

void StopSignal::request() {
  stopped.store(true);
  notify.ring();
}

void RunningSession::deliver(Json message) {
  {
    std::lock_guard lk(inbox_mu);
    inbox.push_back(std::move(message));
  }
  inbox_ready.ring();
}

std::vector<Json> RunningSession::take_inbox() {
  std::lock_guard lk(inbox_mu);
  std::vector<Json> out(std::make_move_iterator(inbox.begin()), std::make_move_iterator(inbox.end()));
  inbox.clear();
  return out;
}

std::optional<BrainSpec> RunningSession::current_brain() {
  std::lock_guard lk(brain_mu);
  return brain;
}

void RunningSession::set_brain(std::optional<BrainSpec> next) {
  std::lock_guard lk(brain_mu);
  brain = std::move(next);
}

void register_session(const std::string& session_id, RunningSessionPtr session) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  t.registry[session_id] = std::move(session);
}

void unregister_session(const std::string& session_id, const RunningSessionPtr& session) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  auto it = t.registry.find(session_id);
  if (it != t.registry.end() && it->second == session) t.registry.erase(it);
}

std::vector<std::pair<std::string, RunningSessionPtr>> take_all_sessions() {
  Tables& t = tables();
  std::map<std::string, RunningSessionPtr> taken;
  {
    std::lock_guard lk(t.registry_mu);
    taken.swap(t.registry);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

RunningSessionPtr find_session(const std::string& session_id) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  auto it = t.registry.find(session_id);
  return it == t.registry.end() ? nullptr : it->second;
}

std::vector<std::string> list_running_sessions() {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  std::vector<std::string> ids;
  ids.reserve(t.registry.size());
  for (const auto& [id, s] : t.registry) ids.push_back(id);
  return ids;
}

bool stop_registered(const std::string& session_id) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  auto it = t.registry.find(session_id);
  if (it == t.registry.end()) return false;
  it->second->stop->request();
  node_log(pellix::fill(texts::kStopReceivedLog, session_id));
  return true;
}

bool deliver_registered(const std::string& session_id, const Json& message) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  auto it = t.registry.find(session_id);
  if (it == t.registry.end()) return false;
  it->second->deliver(message);
  return true;
}

bool rebrain_registered(const std::string& session_id, const std::optional<BrainSpec>& brain) {
  Tables& t = tables();
  std::lock_guard lk(t.registry_mu);
  auto it = t.registry.find(session_id);
  if (it == t.registry.end()) return false;
  it->second->set_brain(brain);
  node_log(pellix::fill(texts::kBrainChangedLog, session_id, describe_brain(brain)));
  return true;
}

void park_input(const std::string& session_id, Json message) {
  Tables& t = tables();
  std::lock_guard lk(t.inputs_mu);
  t.parked_inputs[session_id].push_back(std::move(message));
}

std::vector<Json> take_parked_inputs(const std::string& session_id) {
  Tables& t = tables();
  std::lock_guard lk(t.inputs_mu);
  auto it = t.parked_inputs.find(session_id);
  if (it == t.parked_inputs.end()) return {};
  std::vector<Json> out = std::move(it->second);
  t.parked_inputs.erase(it);
  return out;
}

void park_brain(const std::string& session_id, std::optional<BrainSpec> brain) {
  Tables& t = tables();
  std::lock_guard lk(t.brains_mu);
  t.parked_brains[session_id] = std::move(brain);
}

std::optional<std::optional<BrainSpec>> take_parked_brain(const std::string& session_id) {
  Tables& t = tables();
  std::lock_guard lk(t.brains_mu);
  auto it = t.parked_brains.find(session_id);
  if (it == t.parked_brains.end()) return std::nullopt;
  std::optional<std::optional<BrainSpec>> out(std::move(it->second));
  t.parked_brains.erase(it);
  return out;
}

asio::awaitable<void> stop_requested(std::shared_ptr<StopSignal> stop) {
  if (stop->stopped.load()) co_return;
  // A cancelled wait (the race was lost) also ends here; the caller has moved on.
  co_await stop->notify.wait();
}

namespace {

asio::awaitable<Json> next_inbox_message(RunningSessionPtr session) {
  for (;;) {
    {
      std::lock_guard lk(session->inbox_mu);
      if (!session->inbox.empty()) {
        Json m = std::move(session->inbox.front());
        session->inbox.pop_front();
        co_return m;
      }
    }
    // A ring left over from an input already taken only leads to another look.
    if (!co_await session->inbox_ready.wait()) co_return Json();
  }
}

}  // namespace

asio::awaitable<std::optional<Json>> wait_user_input(RunningSessionPtr session) {
  using namespace asio::experimental::awaitable_operators;
  if (session->stop->stopped.load()) co_return std::nullopt;
  auto won = co_await (next_inbox_message(session) || stop_requested(session->stop));
  if (won.index() == 0) co_return std::move(std::get<0>(won));
  co_return std::nullopt;
}

void reset_session_tables_for_test() {
  Tables& t = tables();
  {
    std::lock_guard lk(t.registry_mu);
    t.registry.clear();
  }
  {
    std::lock_guard lk(t.inputs_mu);
    t.parked_inputs.clear();
  }
  std::lock_guard lk(t.brains_mu);
  t.parked_brains.clear();
}

}  // namespace pellix::node::agent
