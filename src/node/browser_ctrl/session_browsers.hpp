// SessionBrowsers: agent session id → that session's own browser, its page,
// the fixed live-view page size, the element refs of the newest read and the
// screencast pump. The map is process-wide behind one mutex held only for
// look-ups and updates; each entry guards its own fields.
//
// A browser is started by the session's first action (never by a close or a
// live-view command) with a new "pellix-" profile, parked; it is dropped by
// close_session_browser or, when it dies on its own (a crash, a kill-all
// sweep), as if closed: entry removed, `browser-live` off, the log line.
//
// Thread-safety: any thread; the coroutines run on the browser runtime.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/result.hpp"
#include "src/node/browser/launcher.hpp"
#include "src/node/browser/page.hpp"
#include "src/node/browser_ctrl/live_sink.hpp"
#include "src/node/browser_ctrl/step_order.hpp"

namespace pellix::node::browser_ctrl {

using browser::BrowserPtr;
using browser::PagePtr;

struct PageSize {
  std::uint32_t width = 0;  // 0 × 0: none fixed
  std::uint32_t height = 0;
};

class SessionBrowser : public std::enable_shared_from_this<SessionBrowser> {
 public:
  explicit SessionBrowser(std::string sid);
  ~SessionBrowser();

  const std::string& sid() const { return sid_; }
  StepOrder& order() { return order_; }
  bool dropped() const { return dropped_.load(); }

  // The running browser and page, or nulls before the start and after the drop.
  std::pair<BrowserPtr, PagePtr> running() const;
  PageSize page_size() const;
  void set_page_size(PageSize s);

  // The isolated world of the newest read, while its document is current.
  std::optional<std::int64_t> refs_world() const;
  void set_refs_world(std::int64_t context);
  void forget_refs_world();

  // Within the session's step order: launches, attaches, starts the screencast
  // and emits browser-live on.
  boost::asio::awaitable<Status> start();
  // Once per entry: the first caller gets true and owns the teardown.
  bool mark_dropped() { return !dropped_.exchange(true); }
  // Stops the pump and closes the browser (gracefully, then killed); true when there was one.
  boost::asio::awaitable<bool> shut_down();

 private:
  void on_event(const browser::DevToolsEvent& ev);
  void on_frame(const Json& params);
  void hand_on(LiveFrame frame, std::int64_t ack);
  void ack(std::int64_t ack);

  const std::string sid_;
  StepOrder order_;
  std::atomic<bool> dropped_{false};

  mutable std::mutex mu_;
  BrowserPtr browser_;
  PagePtr page_;
  std::uint64_t subscription_ = 0;
  PageSize size_;
  std::optional<std::int64_t> refs_world_;

  // The frame pump: at most one frame waits while the sink holds another.
  std::mutex pump_mu_;
  bool in_sink_ = false;
  std::optional<std::pair<LiveFrame, std::int64_t>> waiting_;
};

using SessionBrowserPtr = std::shared_ptr<SessionBrowser>;

class SessionBrowsers {
 public:
  // The entry of `sid`, made when missing (the per-session start guard: every
  // call of a batch finds the same entry and waits in its step order).
  SessionBrowserPtr entry_for_action(const std::string& sid);
  // The entry with a running browser, or null.
  SessionBrowserPtr running(const std::string& sid) const;
  // Removes and returns the entry.
  SessionBrowserPtr take(const std::string& sid);
  // Removes the entry only when it is still `e`.
  void remove_if(const std::string& sid, const SessionBrowserPtr& e);
  // Sessions with a running browser, in id order.
  std::vector<std::string> live_sids() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, SessionBrowserPtr> map_;
};

SessionBrowsers& session_browsers();

// Starts (or restarts, which sends a frame at once) the page's screencast.
boost::asio::awaitable<Status> start_screencast(browser::Page& page);

// The end of an entry's browser, by close or by its death: removes it, shuts
// it down and, when a browser ran, emits browser-live off and logs the close.
boost::asio::awaitable<void> drop_session_browser(SessionBrowserPtr e);

}  // namespace pellix::node::browser_ctrl
