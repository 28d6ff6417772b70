#include "src/shell/bridge/async_runtime.hpp"

#include <boost/asio/post.hpp>

namespace pellix::shell::bridge {

void AsyncRuntime::post(std::function<void()> job) { boost::asio::post(pool_, std::move(job)); }

}  // namespace pellix::shell::bridge
