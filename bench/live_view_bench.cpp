// Live view: frame rate and delay from the browser's capture to the hand-off
// at the sink (the JSON of a browser-frame event built, as the shell does
// before the window gets it), for an animating page at 1280 × 800 and
// 2560 × 1600 in headless chromium. Prints one line per size.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "src/base/base64.hpp"
#include "src/node/browser/browser_settings.hpp"
#include "src/node/browser_ctrl/browser_tool.hpp"
#include "src/node/browser_ctrl/live_commands.hpp"
#include "src/node/browser_ctrl/live_sink.hpp"

using namespace std::chrono_literals;
namespace ctrl = pellix::node::browser_ctrl;

namespace {

// Wall-clock seconds since the epoch, the scale on which a frame's captured_at is subtracted
// below. A steady clock would not share that epoch, and a clock step during a run shifts the
// delays.
double now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Shared by the window thread, which adds samples, and main, which resets and reads them; mu
// guards every field. Samples are kept only while counting is true.
struct Stats {
  std::mutex mu;
  std::vector<double> delays_ms;
  std::size_t bytes = 0;
  bool counting = false;
};

}  // namespace

int main() {
  const auto temp = std::filesystem::temp_directory_path() / ("pellix-live-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(temp);
  pellix::node::browser::BrowserSettings settings;
  settings.temp_root = temp;
  settings.display = "";
  // Host names resolve to nothing and no proxy is used, so network traffic cannot disturb the
  // figures; the page is a data URL and needs neither.
  settings.extra_flags = {"--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server"};
  pellix::node::browser::set_browser_settings(settings);

  Stats stats;
  // The window's side: one thread that takes each frame, as the desktop loop does.
  std::mutex qmu;
  std::condition_variable qcv;
  std::deque<std::pair<ctrl::LiveFrame, std::function<void()>>> queue;
  bool stop = false;
  std::thread window([&] {
    for (;;) {
      std::unique_lock lk(qmu);
      // qmu guards both queue and stop. Stop is tested first, so frames still queued at shutdown
      // are dropped without their taken callback.
      qcv.wait(lk, [&] { return stop || !queue.empty(); });
      if (stop) return;
      auto [frame, taken] = std::move(queue.front());
      queue.pop_front();
      // Released before the JSON is built, so the sink can queue further frames meanwhile.
      lk.unlock();
      // Built before the clock is read, so the delay includes the cost of encoding.
      const std::string event = pellix::dump_json(ctrl::live_frame_json(frame));
      {
        std::lock_guard sl(stats.mu);
        if (stats.counting) {
          stats.delays_ms.push_back((now_s() - frame.captured_at) * 1000.0);
          stats.bytes += event.size();
        }
      }
      // Runs with neither lock held: a callback that led back into the sink would otherwise
      // deadlock on qmu.
      taken();
    }
  });
  ctrl::LiveSink sink;
  sink.frame = [&](ctrl::LiveFrame f, std::function<void()> taken) {
    std::lock_guard lk(qmu);
    queue.emplace_back(std::move(f), std::move(taken));
    qcv.notify_one();
  };
  ctrl::set_live_sink(sink);

  boost::asio::thread_pool pool(2);
  // Each animation frame repaints 40 shifted rectangles, so the picture keeps changing. Base64
  // spares the script's '#' and '%' from URL parsing.
  const std::string page = "data:text/html;base64," + pellix::base64_encode(
      "<title>bench</title><body style='margin:0'><canvas id=c></canvas><script>"
      "const c=document.getElementById('c');const fit=()=>{c.width=innerWidth;c.height=innerHeight};fit();onresize=fit;const g=c.getContext('2d');"
      "let n=0;(function f(){n++;for(let i=0;i<40;i++){g.fillStyle='hsl('+((n*7+i*9)%360)+',70%,50%)';"
      "g.fillRect((i*97+n*13)%c.width,(i*61+n*7)%c.height,200,150)}requestAnimationFrame(f)})()</script>");
  struct Size {
    std::uint32_t w, h;
  };
  std::printf("live view (headless chromium, animating canvas, 3 s per size)\n");
  for (Size size : {Size{1280, 800}, Size{2560, 1600}}) {
    const std::string sid = "bench-" + std::to_string(size.w);
    auto opened = boost::asio::co_spawn(pool, ctrl::run_browser_tool(temp, sid, "browser.open", {{"url", page}}),
                                        boost::asio::use_future)
                      .get();
    if (!opened.ok) {
      std::printf("open failed: %s\n", opened.error.c_str());
      return 1;
    }
    auto vp = ctrl::browser_viewport(sid, size.w, size.h);
    if (!vp.ok()) {
      std::printf("viewport failed: %s\n", vp.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(1s);  // warm-up
    {
      std::lock_guard lk(stats.mu);
      stats.delays_ms.clear();
      stats.bytes = 0;
      stats.counting = true;
    }
    std::this_thread::sleep_for(3s);
    std::vector<double> d;
    std::size_t bytes = 0;
    {
      // Counting stops under the same lock as the copies, so d and bytes cover the same frames.
      std::lock_guard lk(stats.mu);
      stats.counting = false;
      d = stats.delays_ms;
      bytes = stats.bytes;
    }
    std::sort(d.begin(), d.end());
    const double mean = d.empty() ? 0 : [&] {
      double s = 0;
      for (double x : d) s += x;
      return s / d.size();
    }();
    // With 180 sorted delays the index is 180 * 95 / 100 = 171; a single delay gives index 0.
    const double p95 = d.empty() ? 0 : d[std::min(d.size() - 1, d.size() * 95 / 100)];
    // The divisor 3.0 must match the counting sleep above: 90 delays print as 30.0 frames/s.
    std::printf("%ux%u: %.1f frames/s, delay mean %.1f ms, p95 %.1f ms, %.0f KiB per frame event\n", size.w, size.h,
                d.size() / 3.0, mean, p95, d.empty() ? 0.0 : bytes / 1024.0 / d.size());
    // Waits for the close, so this session is shut before the next size is measured.
    boost::asio::co_spawn(pool, ctrl::close_session_browser(sid), boost::asio::use_future).get();
  }
  {
    // Setting stop under qmu keeps the wake-up from falling between the window thread's test and
    // its wait.
    std::lock_guard lk(qmu);
    stop = true;
    qcv.notify_one();
  }
  window.join();
  // The sink's lambda refers to main's locals, so it is replaced before they go out of scope.
  ctrl::set_live_sink({});
  pool.join();
  std::filesystem::remove_all(temp);
  return 0;
}
