// The agent's douyin.video tool (full control only): a Douyin share text goes
// to the cloud's resolver, whose analysis reaches the model; the overview
// picture of the video's frames is saved in "screens" like a screenshot.
//
// Thread-safety: any number of calls at once; they share one HTTP client. The
// request and the picture's write run on a thread of their own per call.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "exec-core/src/types.hpp"
#include "src/base/json.hpp"
#include "src/net/http_client.hpp"
#include "src/node/config.hpp"

namespace pellix::tools {

struct DouyinVideoTimings {
  std::chrono::milliseconds request{300'000};  // the whole exchange
};

// Room for a picture of 8 MiB in base64 and the analysis; a longer reply reads as empty.
inline constexpr std::size_t kResolverReplyLimit = 16u << 20;
inline constexpr std::size_t kFramePictureLimit = 8u << 20;

// The resolver's client: one per process, made on first use, never following
// a redirect (the node token stays with the node's own host).
const net::HttpClient& douyin_http_client();

boost::asio::awaitable<exec::ToolOutcome> douyin_video_with(Json args, std::shared_ptr<node::ConfigStore> config,
                                                            std::filesystem::path node_dir, std::string session_id,
                                                            DouyinVideoTimings timings);

boost::asio::awaitable<exec::ToolOutcome> douyin_video_tool(Json args, std::shared_ptr<node::ConfigStore> config,
                                                            std::filesystem::path node_dir, std::string session_id);

}  // namespace pellix::tools
