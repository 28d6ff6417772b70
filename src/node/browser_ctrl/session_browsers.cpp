#include "src/node/browser_ctrl/session_browsers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <cmath>

#include "src/base/text_template.hpp"
#include "src/node/browser/browser_runtime.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "src/node/browser_ctrl/ctrl_timings.hpp"
#include "src/node/browser_ctrl/texts.hpp"
#include "src/node/node_log.hpp"

namespace pellix::node::browser_ctrl {

namespace asio = boost::asio;
using asio::awaitable;

SessionBrowser::SessionBrowser(std::string sid) : sid_(std::move(sid)), order_(browser::browser_runtime()) {}

SessionBrowser::~SessionBrowser() {
  if (browser_ && subscription_) browser_->client()->unsubscribe(subscription_);
}

std::pair<BrowserPtr, PagePtr> SessionBrowser::running() const {
  std::lock_guard lk(mu_);
  return {browser_, page_};
}

PageSize SessionBrowser::page_size() const {
  std::lock_guard lk(mu_);
  return size_;
}

void SessionBrowser::set_page_size(PageSize s) {
  std::lock_guard lk(mu_);
  size_ = s;
}

std::optional<std::int64_t> SessionBrowser::refs_world() const {
  std::lock_guard lk(mu_);
  return refs_world_;
}

void SessionBrowser::set_refs_world(std::int64_t context) {
  std::lock_guard lk(mu_);
  refs_world_ = context;
}

void SessionBrowser::forget_refs_world() {
  std::lock_guard lk(mu_);
  refs_world_.reset();
}

awaitable<Status> SessionBrowser::start() {
  const auto settings = browser::browser_settings();
  browser::LaunchSpec spec;
  spec.temp_prefix = "pellix-";
  // Parked off screen, the window counts as occluded and would paint no frame for the live view.
  spec.extra_arg = "--disable-backgrounding-occluded-windows";
  PELLIX_CO_TRY(BrowserPtr b, co_await browser::launch_chrome(spec));
  auto page = co_await browser::Page::attach(b->client(), settings->timings.command);
  if (!page.ok()) {
    co_await b->close(settings->timings);
    co_return std::move(page).take_error();
  }
  std::weak_ptr<SessionBrowser> weak = weak_from_this();
  const std::uint64_t sub = b->client()->subscribe([weak](const browser::DevToolsEvent& ev) {
    if (auto e = weak.lock()) e->on_event(ev);
  });
  bool late = false;
  {
    std::lock_guard lk(mu_);
    late = dropped_.load();
    if (!late) {
      browser_ = b;
      page_ = *page;
      subscription_ = sub;
    }
  }
  if (late) {  // closed while it started
    b->client()->unsubscribe(sub);
    co_await b->close(settings->timings);
    co_return fail(std::string(texts::kBrowserGone));
  }
  emit_live(sid_, true);
  co_return co_await start_screencast(**page);
}

awaitable<Status> start_screencast(browser::Page& page) {
  // Frames of at most 2560 × 1600 at JPEG quality 60; the pump acks each once handed on.
  Json cast = {{"format", "jpeg"}, {"quality", 60}, {"maxWidth", 2560}, {"maxHeight", 1600}, {"everyNthFrame", 1}};
  PELLIX_CO_TRY(Json r, co_await page.command("Page.startScreencast", std::move(cast), browser_ctrl_timings().command));
  (void)r;
  co_return Status{};
}

void SessionBrowser::on_event(const browser::DevToolsEvent& ev) {
  std::string page_session, target;
  {
    std::lock_guard lk(mu_);
    if (!page_) return;
    page_session = page_->session();
    target = page_->target_id();
  }
  const bool ended = ev.method.empty() ||
                     (ev.method == "Target.targetDestroyed" && json_string_or(ev.params, "targetId") == target);
  if (ended) {
    // The browser (or its page) is gone without a close: dropped as by one.
    asio::co_spawn(browser::browser_runtime(), drop_session_browser(shared_from_this()), [](std::exception_ptr) {});
    return;
  }
  if (ev.session != page_session) return;
  if (ev.method == "Page.screencastFrame") {
    on_frame(ev.params);
  } else if (ev.method == "Page.frameNavigated") {
    const Json* frame = json_object(ev.params, "frame");
    if (frame && !json_member(*frame, "parentId")) {
      std::lock_guard lk(mu_);
      refs_world_.reset();  // a new document: the refs of the last read are gone with it
    }
  }
}

void SessionBrowser::on_frame(const Json& params) {
  const std::int64_t id = json_i64(params, "sessionId").value_or(0);
  LiveFrame frame;
  frame.sid = sid_;
  frame.b64 = json_string_or(params, "data");
  if (const Json* meta = json_object(params, "metadata")) {
    frame.w = static_cast<int>(std::lround(json_number(*meta, "deviceWidth").value_or(0)));
    frame.h = static_cast<int>(std::lround(json_number(*meta, "deviceHeight").value_or(0)));
    frame.captured_at = json_number(*meta, "timestamp").value_or(0);
  }
  auto sink = live_sink();
  if (!sink || !sink->frame) {
    ack(id);
    return;
  }
  std::optional<std::int64_t> replaced;
  bool deliver = false;
  {
    std::lock_guard lk(pump_mu_);
    if (in_sink_) {
      if (waiting_) replaced = waiting_->second;
      waiting_.emplace(std::move(frame), id);
    } else {
      in_sink_ = true;
      deliver = true;
    }
  }
  if (replaced) ack(*replaced);  // never shown: a newer frame took its place
  if (deliver) hand_on(std::move(frame), id);
}

void SessionBrowser::hand_on(LiveFrame frame, std::int64_t id) {
  auto sink = live_sink();
  if (!sink || !sink->frame) {
    ack(id);
    std::lock_guard lk(pump_mu_);
    waiting_.reset();
    in_sink_ = false;
    return;
  }
  std::weak_ptr<SessionBrowser> weak = weak_from_this();
  sink->frame(std::move(frame), [weak, id] {
    auto e = weak.lock();
    if (!e) return;
    e->ack(id);
    std::optional<std::pair<LiveFrame, std::int64_t>> next;
    {
      std::lock_guard lk(e->pump_mu_);
      if (e->waiting_) {
        next = std::move(e->waiting_);
        e->waiting_.reset();
      } else {
        e->in_sink_ = false;
      }
    }
    if (next) e->hand_on(std::move(next->first), next->second);
  });
}

void SessionBrowser::ack(std::int64_t id) {
  PagePtr page;
  {
    std::lock_guard lk(mu_);
    page = page_;
  }
  if (!page) return;
  page->client()->send("Page.screencastFrameAck", Json{{"sessionId", id}}, page->session());
}

awaitable<bool> SessionBrowser::shut_down() {
  BrowserPtr b;
  PagePtr p;
  std::uint64_t sub = 0;
  {
    std::lock_guard lk(mu_);
    b = std::move(browser_);
    p = std::move(page_);
    sub = subscription_;
    subscription_ = 0;
    refs_world_.reset();
  }
  {
    std::lock_guard lk(pump_mu_);
    waiting_.reset();
    in_sink_ = false;
  }
  if (!b) co_return false;
  b->client()->unsubscribe(sub);
  p.reset();
  co_await b->close(browser::browser_settings()->timings);
  co_return true;
}

SessionBrowserPtr SessionBrowsers::entry_for_action(const std::string& sid) {
  std::lock_guard lk(mu_);
  auto& slot = map_[sid];
  if (!slot) slot = std::make_shared<SessionBrowser>(sid);
  return slot;
}

SessionBrowserPtr SessionBrowsers::running(const std::string& sid) const {
  SessionBrowserPtr e;
  {
    std::lock_guard lk(mu_);
    auto it = map_.find(sid);
    if (it == map_.end()) return nullptr;
    e = it->second;
  }
  return e->running().first ? e : nullptr;
}

SessionBrowserPtr SessionBrowsers::take(const std::string& sid) {
  std::lock_guard lk(mu_);
  auto it = map_.find(sid);
  if (it == map_.end()) return nullptr;
  auto e = std::move(it->second);
  map_.erase(it);
  return e;
}

void SessionBrowsers::remove_if(const std::string& sid, const SessionBrowserPtr& e) {
  std::lock_guard lk(mu_);
  auto it = map_.find(sid);
  if (it != map_.end() && it->second == e) map_.erase(it);
}

std::vector<std::string> SessionBrowsers::live_sids() const {
  std::vector<SessionBrowserPtr> entries;
  {
    std::lock_guard lk(mu_);
    for (const auto& [_, e] : map_) entries.push_back(e);
  }
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (e->running().first) out.push_back(e->sid());
  return out;
}

SessionBrowsers& session_browsers() {
  static auto* browsers = new SessionBrowsers();  // lives with the process
  return *browsers;
}

awaitable<void> drop_session_browser(SessionBrowserPtr e) {
  if (!e->mark_dropped()) co_return;
  session_browsers().remove_if(e->sid(), e);
  const bool had = co_await e->shut_down();
  if (had) {
    emit_live(e->sid(), false);
    node_log(pellix::fill(texts::kLogTag, pellix::fill(texts::kClosedLog, e->sid())));
  }
}

}  // namespace pellix::node::browser_ctrl
