// What one agent tool call is given besides its name and arguments.
//
// Lifetime: a ToolCallCtx is copied into every call of a batch; the store and
// the backends are shared and outlive the calls.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/node/cloud/frame_queue.hpp"
#include "src/node/config.hpp"

namespace pellix::tools {

using exec::ToolOutcome;
template <class T>
using Task = boost::asio::awaitable<T>;

// The parts of the node that carry out the tools other than the file tools.
// Each is installed by its own subsystem; an empty slot answers the call with
// "这台电脑上还没有这个工具: {}". Blocking slots (screen, mouse, keyboard) run
// on the blocking pool; the others are awaited on the session's runtime.
struct ToolBackends {
  std::function<Task<ToolOutcome>(const Json& args, std::optional<std::filesystem::path> workdir)> run_cmd;
  std::function<ToolOutcome()> capture_screen;
  std::function<ToolOutcome(const Json& args)> mouse;
  std::function<ToolOutcome(const Json& args)> keyboard;
  // `blocking` is the pool for its name lookup.
  std::function<Task<ToolOutcome>(const Json& args, boost::asio::any_io_executor blocking)> web_fetch;
  std::function<Task<ToolOutcome>(const Json& args, const node::FrameSender& uplink)> web_search;
  std::function<Task<ToolOutcome>(const Json& args, std::shared_ptr<node::ConfigStore> config,
                                  const std::filesystem::path& node_dir, const std::string& session_id)>
      douyin_video;
  // One browser.* action on the session's own browser.
  std::function<Task<ToolOutcome>(const std::filesystem::path& node_dir, const std::string& session_id,
                                  const std::string& name, const Json& args)>
      run_browser_tool;
  // Stores the picture of a success value that carries "b64" in the screens folder.
  std::function<Task<ToolOutcome>(Json value, const std::filesystem::path& node_dir, const std::string& session_id)>
      save_screen_png;
  // The session's working folder for run_cmd: (store, share, project path) → folder or none.
  std::function<std::optional<std::filesystem::path>(node::ConfigStore& config, const std::string& share,
                                                     const std::string& project_path)>
      locate_in_share;
};

struct ToolCallCtx {
  node::FrameSender uplink;           // web_search sends its request through it
  std::filesystem::path node_dir;     // screenshots go to its "screens"
  std::string session_id;
  std::shared_ptr<node::ConfigStore> config;
  std::string share;                  // the session's share name
  std::string project_path;           // the session's path inside it
  boost::asio::any_io_executor blocking;  // pool for file operations, screen and input
  std::shared_ptr<const ToolBackends> backends;  // may be null: no backends
};

}  // namespace pellix::tools
