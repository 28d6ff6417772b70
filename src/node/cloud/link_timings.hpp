// Every wait and limit of the cloud link, the task reports and pairing. The
// defaults are the production values; tests pass scaled ones.
#pragma once

#include <chrono>

namespace pellix::node {

using std::chrono::milliseconds;

struct ReportTimings {
  milliseconds report_timeout{15000};  // whole report POST
};

struct LinkTimings {
  milliseconds heartbeat{15000};        // first tick one period after ready
  milliseconds dead_after{60000};       // more than this without inbound ends the session
  milliseconds sweep_every{21600000};   // periodic browser sweep, at the earliest
  // Our own limits where a silent server would otherwise hang the node.
  milliseconds connect_timeout{20000};      // resolve, TCP, TLS and the upgrade together
  milliseconds first_frame_timeout{30000};  // the wait for the reply to auth
  milliseconds close_timeout{3000};         // closing handshake when a session ends
  // Reconnect waits are min(back-off, 60) units plus (wall-clock ns % 2000) jitter units.
  milliseconds backoff_unit{1000};
  std::chrono::microseconds jitter_unit{1000};
  ReportTimings report;
};

struct JoinTimings {
  milliseconds join_timeout{20000};  // whole join POST
};

}  // namespace pellix::node
