// The resident stock-site page: one parked browser (profile "pellix-xq-…")
// that has loaded the site's home page, so the site's firewall cookies are in
// place for xq_fetch. Started on demand; callers that arrive while it starts
// share that one start; a page whose browser has gone is started anew.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

// {`url`} -> {`ok`: true, `status`, `text`}: fetch(url, {credentials: "include"}) inside the page.
boost::asio::awaitable<Result<Json>> xq_fetch(Json payload);

// The first call in the process starts the page on the browser runtime and
// returns at once; later calls do nothing.
void start_stock_warmup();

}  // namespace pellix::node::browser
