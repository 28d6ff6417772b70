// The page event announcing a cloud task to the web UI. The desktop shell sets
// the hook once its application handle is stored; until then pushes are dropped.
//
// Thread-safety: any thread; the hook runs on the caller's thread.
#pragma once

#include <functional>

namespace pellix::node {

// Emits "pellix-task-push" (null payload) through the hook, if one is set.
void emit_task_push();

// Sets (or, with an empty function, clears) the hook.
void set_task_push_hook(std::function<void()> hook);

}  // namespace pellix::node
