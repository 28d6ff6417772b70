// monitor.fetch: one exchange or regulator page in a transient parked browser.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

// {`url`} -> {`ok`: true, `url` (after redirects), `title`, `html`}.
boost::asio::awaitable<Result<Json>> monitor_fetch(Json payload);

}  // namespace pellix::node::browser
