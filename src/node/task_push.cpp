#include "src/node/task_push.hpp"

#include "src/base/settable_hook.hpp"

namespace pellix::node {

namespace {

SettableHook<void()>& hook() {
  static SettableHook<void()> slot;
  return slot;
}

}  // namespace

void set_task_push_hook(std::function<void()> fn) { hook().set(std::move(fn)); }

void emit_task_push() {
  if (auto fn = hook().get()) (*fn)();
}

}  // namespace pellix::node
