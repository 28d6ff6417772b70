// The page layer over one DevTools page target: load a URL within a limit,
// run a page function with arguments, read the browser's cookies, and a
// dialog pump that accepts alert and beforeunload and dismisses confirm and
// prompt, so no page script can hold a task. The browser tasks and the
// agent's browser tool both drive pages through it.
//
// Page functions are our own source text; every value from the cloud or a
// page reaches them only as a call argument, never spliced into the source.
// A result is handed back as JSON text, capped at 8 MiB inside the page.
//
// Thread-safety: any thread; several calls may run on one page at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.hpp"
#include "src/base/result.hpp"
#include "src/node/browser/devtools_client.hpp"

namespace pellix::node::browser {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
};

class Page {
 public:
  // Attaches to the browser's first page, or to `target_id` when given.
  static boost::asio::awaitable<Result<std::shared_ptr<Page>>> attach(std::shared_ptr<DevToolsClient> client,
                                                                      std::chrono::milliseconds limit,
                                                                      std::optional<std::string> target_id = {});
  Page(std::shared_ptr<DevToolsClient> client, std::string target_id, std::string session);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Navigates and waits for the load event; the whole within `limit`.
  boost::asio::awaitable<Status> load(std::string url, std::chrono::milliseconds limit);
  // `function_source` is a JavaScript function expression; `args` a JSON array
  // of its arguments. Its (awaited) value comes back as JSON.
  boost::asio::awaitable<Result<Json>> call_function(std::string_view function_source, Json args,
                                                     std::chrono::milliseconds limit);
  // The same in an isolated world of the page (`context` from isolated_world):
  // page scripts see neither the function nor what it keeps on its globalThis.
  boost::asio::awaitable<Result<Json>> call_function_in(std::int64_t context, std::string_view function_source,
                                                        Json args, std::chrono::milliseconds limit);
  // A new isolated world in the main frame's current document; its execution context id.
  boost::asio::awaitable<Result<std::int64_t>> isolated_world(std::string world_name, std::chrono::milliseconds limit);
  // A DevTools command in the page's session.
  boost::asio::awaitable<Result<Json>> command(std::string method, Json params, std::chrono::milliseconds limit);
  // Every cookie of the browser.
  boost::asio::awaitable<Result<std::vector<Cookie>>> cookies(std::chrono::milliseconds limit);

  // True once the page's target is gone (tab or window closed, browser ended).
  bool gone() const { return state_->gone.load(); }
  const std::string& target_id() const { return target_id_; }
  const std::string& session() const { return session_; }
  const std::shared_ptr<DevToolsClient>& client() const { return client_; }

 private:
  // What the event subscriber needs; shared with it so that a late event never touches a gone Page.
  struct Watch {
    std::string target_id;
    std::string session;
    std::weak_ptr<DevToolsClient> client;
    std::atomic<bool> gone{false};
  };
  static void on_event(Watch& w, const DevToolsEvent& ev);
  static Result<Json> function_value(const Json& reply);

  std::shared_ptr<DevToolsClient> client_;
  std::string target_id_;
  std::string session_;
  std::uint64_t subscription_ = 0;
  std::shared_ptr<Watch> state_;
};

using PagePtr = std::shared_ptr<Page>;

}  // namespace pellix::node::browser
