#include "src/node/agent/runner_backends.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "src/base/text_template.hpp"
#include "src/node/tools/texts.hpp"
#include "src/node/tools/tool_dispatch.hpp"
#include "tests/support/co_run.hpp"

namespace pellix::node::agent {
namespace {

// The executor the runner installs reaches the web fetch and the short-video
// resolver, not the "no such tool" answer of an empty slot.
TEST(RunnerBackends, DefaultsIncludeTheWebAndShortVideoTools) {
  install_runner_backends({});
  boost::asio::thread_pool pool(2);
  tools::ToolCallCtx ctx;
  ctx.session_id = "s";
  ctx.backends = runner_backends()->tools;
  ctx.blocking = pool.get_executor();
  auto call = [&](std::string name, Json args) {
    return testing::run_co(pool.get_executor(), tools::dispatch_agent_tool(ctx, std::move(name), std::move(args)));
  };
  EXPECT_EQ(call("web_fetch", Json{{"url", "http://localhost/"}}).error, fill(tools::texts::kHostNotPublic, "localhost"));
  // No configuration: the full-control gate is closed.
  EXPECT_EQ(call("douyin.video", Json{{"share_url", "x"}}).error, tools::texts::kToolNeedsFull);
  pool.join();
}

}  // namespace
}  // namespace pellix::node::agent
