// Runs dispatch_agent_tool against the temp shares, with recording fakes for
// the backends of the other subsystems.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "src/node/tools/tool_dispatch.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {

class DispatchFixture : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    ctx_.node_dir = tmp_.path();
    ctx_.session_id = "s1";
    ctx_.config = store_;
    ctx_.share = "work";
    ctx_.project_path = "proj";
    ctx_.blocking = pool_.get_executor();
  }
  void TearDown() override { pool_.join(); }

  ToolOutcome call(std::string name, Json args = Json::object()) {
    boost::asio::io_context io;
    auto fut = boost::asio::co_spawn(io, dispatch_agent_tool(ctx_, std::move(name), std::move(args)),
                                     boost::asio::use_future);
    io.run();
    return fut.get();
  }
  std::string refusal(std::string name, Json args = Json::object()) {
    const ToolOutcome out = call(name, std::move(args));
    EXPECT_FALSE(out.ok) << name << " succeeded: " << dump_json(out.value);
    return out.error;
  }
  Json success(std::string name, Json args = Json::object()) {
    const ToolOutcome out = call(name, std::move(args));
    EXPECT_TRUE(out.ok) << name << ": " << out.error;
    return out.value;
  }

  void record(const std::string& what) {
    std::lock_guard lk(mu_);
    calls_.push_back(what);
  }
  std::vector<std::string> calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

  // Backends that note each call and answer {"by": <name>}.
  std::shared_ptr<ToolBackends> recording_backends() {
    auto b = std::make_shared<ToolBackends>();
    auto done = [](std::string by) { return ToolOutcome::success(Json{{"by", by}}); };
    b->run_cmd = [this, done](const Json& args, std::optional<fs::path> workdir) -> Task<ToolOutcome> {
      record("run_cmd " + dump_json(args) + " in " + (workdir ? workdir->string() : "<none>"));
      co_return done("run_cmd");
    };
    b->capture_screen = [this] {
      record("capture_screen");
      return ToolOutcome::success(Json{{"ok", true}, {"b64", "AAAA"}});
    };
    b->mouse = [this, done](const Json& args) {
      record("mouse " + dump_json(args));
      return done("mouse");
    };
    b->keyboard = [this](const Json&) -> ToolOutcome {
      record("keyboard");
      throw std::runtime_error("boom");
    };
    b->web_fetch = [this, done](const Json& args, boost::asio::any_io_executor) -> Task<ToolOutcome> {
      record("web_fetch " + dump_json(args));
      co_return done("web_fetch");
    };
    b->run_browser_tool = [this](const fs::path&, const std::string& session, const std::string& name,
                                 const Json&) -> Task<ToolOutcome> {
      record("browser " + name + " for " + session);
      co_return ToolOutcome::success(Json{{"ok", true}, {"b64", "AAAA"}});
    };
    b->save_screen_png = [this](Json value, const fs::path&, const std::string& session) -> Task<ToolOutcome> {
      record("save for " + session);
      value.erase("b64");
      value["image"] = "shot.png";
      co_return ToolOutcome::success(std::move(value));
    };
    b->locate_in_share = [this](node::ConfigStore&, const std::string& share, const std::string& project) {
      record("locate " + share + "/" + project);
      return std::optional<fs::path>(rw_ / project);
    };
    return b;
  }

  boost::asio::thread_pool pool_{2};
  ToolCallCtx ctx_;
  std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace pellix::tools
