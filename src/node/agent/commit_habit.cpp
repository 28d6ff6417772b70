#include "src/node/agent/commit_habit.hpp"

#include <system_error>
#include <utility>

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::size_t kTitleChars = 24;

HabitResult note(std::string text, bool ran, bool succeeded) { return HabitResult{std::move(text), ran, succeeded}; }

// Named argument lists: GCC 12 rejects braced lists inside co_await calls.
template <class... A>
std::vector<std::string> args(const A&... a) {
  std::vector<std::string> v;
  (v.emplace_back(a), ...);
  return v;
}

bool push_asked(const Json& params) {
  const Json* p = json_member(params, "push");
  return p && p->is_boolean() && p->get<bool>();
}

}  // namespace

std::optional<exec::HabitSpec> read_habit_spec(const Json& item) {
  if (item.is_object()) {
    const Json* kind = json_member(item, "kind");
    if (!kind || !kind->is_string()) return std::nullopt;
    const Json* params = json_member(item, "params");
    return exec::HabitSpec{kind->get<std::string>(), params ? *params : Json(nullptr)};
  }
  if (item.is_array() && item.size() == 2 && item[0].is_string())
    return exec::HabitSpec{item[0].get<std::string>(), item[1]};
  return std::nullopt;
}

std::string habit_task_title(const std::vector<Json>& messages) {
  if (messages.empty()) return std::string(texts::kDefaultTaskTitle);
  const Json* text = json_member(messages.front(), "text");
  if (!text || !text->is_string()) return std::string(texts::kDefaultTaskTitle);
  return std::string(utf8::cut_chars(text->get_ref<const std::string&>(), kTitleChars));
}

asio::awaitable<HabitResult> run_commit_habit(HabitRequest req, HabitTimings t) {
  if (req.habit.kind != texts::kHabitAutoCommit || !req.project_dir)
    co_return note(pellix::fill(texts::kHabitUnsupported, req.habit.kind), false, false);
  const fs::path dir = *req.project_dir;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir / ".git", ec))) co_return note(std::string(texts::kHabitNotRepo), false, false);

  Result<std::string> status = co_await run_git(dir, args("status", "--porcelain"), t.status_secs, t.git, req.repo_config);
  if (!status.ok()) co_return note(pellix::fill(texts::kHabitStatusFailed, status.error()), true, false);
  if (status->empty()) co_return note(std::string(texts::kHabitNothingToCommit), false, false);

  Result<std::string> add = co_await run_git(dir, args("add", "-A"), t.add_secs, t.git, req.repo_config);
  if (!add.ok()) co_return note(pellix::fill(texts::kHabitAddFailed, add.error()), true, false);

  const std::string message = pellix::fill(texts::kCommitMessage, req.task_title);
  Result<std::string> commit = co_await run_git(dir, args("commit", "-m", message), t.commit_secs, t.git, req.repo_config);
  if (!commit.ok()) co_return note(pellix::fill(texts::kHabitCommitFailed, commit.error()), true, false);

  Result<std::string> head = co_await run_git(dir, args("rev-parse", "--short", "HEAD"), t.head_secs, t.git, req.repo_config);
  const std::string id = head.ok() ? head.value() : std::string();

  if (!push_asked(req.habit.params)) co_return note(pellix::fill(texts::kHabitCommitted, id), true, true);
  Result<std::string> push = co_await run_git(dir, args("push"), t.push_secs, t.git, req.repo_config);
  if (!push.ok()) co_return note(pellix::fill(texts::kHabitPushFailed, id, push.error()), true, false);
  co_return note(pellix::fill(texts::kHabitPushed, id), true, true);
}

}  // namespace pellix::node::agent
