// Reading a child's output pipe on a thread of its own, for callers that wait
// for the output with a deadline and never join the reader.
//
// Thread-safety: the body runs alone on its thread and meets its starter only
// through the channel.
#pragma once

#include <string>

#include "src/base/result.hpp"
#include "src/platform/one_shot_channel.hpp"

namespace pellix::platform {

// The thread body: reads `fd` (owned) to its end, or until a read error (the
// bytes read so far are kept), sends them as one message, closes the pipe and
// drops the sender. A receiver that has gone away only loses the bytes.
void drain_pipe_thread(int fd, OneShotSender<std::string> tx);

// Starts drain_pipe_thread on a detached thread and returns the receiving
// end. Fails with "failed to spawn thread" (the pipe is closed then).
Result<OneShotReceiver<std::string>> start_drain_pipe(int fd);

}  // namespace pellix::platform
