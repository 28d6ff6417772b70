// The agent tool web_search: the query goes to the cloud over the link and the
// cloud's web_search_res, routed through the mailbox table, is the result.
//
// Thread-safety: any number of searches at once, each with its own id.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/node/cloud/frame_queue.hpp"

namespace pellix::node::agent {

// {"web_search_req":{"id","query"}} as compact text.
std::string web_search_req_frame(std::string_view id, std::string_view query);

boost::asio::awaitable<exec::ToolOutcome> web_search(Json args, FrameSender uplink,
                                                     std::chrono::milliseconds wait_limit);

// The executor's web_search slot with the given wait limit (20 s by default).
std::function<boost::asio::awaitable<exec::ToolOutcome>(const Json& args, const FrameSender& uplink)>
make_web_search(std::chrono::milliseconds wait_limit = std::chrono::seconds(20));

}  // namespace pellix::node::agent
