// The Douyin login kept in its browser profile: the cloud's cookie refresh
// task and the QR login of the desktop. One browser at a time runs on that
// profile (a second would exit at once on the profile's lock): a refresh that
// finds it in use fails without counting, a QR login waits for it a while.
// Cookie values never leave these functions: results, records and log lines
// carry only the number of login cookies.
//
// Thread-safety: any thread of the browser runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::node::browser {

// {`ok`: true, `keys`} when the profile's browser holds the login cookie.
boost::asio::awaitable<Result<Json>> douyin_cookie_refresh();

// A visible browser on the Douyin home page until the user has scanned the
// code (the login cookie appears), closed the window, or the limit passed.
boost::asio::awaitable<Result<Json>> douyin_qr_login();

}  // namespace pellix::node::browser
