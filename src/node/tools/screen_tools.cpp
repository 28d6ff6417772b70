#include "src/node/tools/screen_tools.hpp"

#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/tools/key_plan.hpp"
#include "src/node/tools/mouse_plan.hpp"
#include "src/node/tools/texts.hpp"
#include "src/platform/input.hpp"
#include "src/platform/screen.hpp"

namespace pellix::tools {

namespace {

ToolOutcome refuse(std::string_view text) { return ToolOutcome::failure(std::string(text)); }

// Two typing calls at once could bind one spare keycode to different symbols.
std::mutex& keyboard_mutex() {
  static std::mutex m;
  return m;
}

bool send(platform::InputConnection& in, const PointerEvent& e) {
  switch (e.kind) {
    case PointerEvent::Kind::motion: return in.move_pointer(e.x, e.y);
    case PointerEvent::Kind::press: return in.button(e.button, true);
    case PointerEvent::Kind::release: return in.button(e.button, false);
  }
  return false;
}

Task<ToolOutcome> save_here(Json value, std::filesystem::path node_dir, std::string session_id) {
  auto saved = node::save_screen_png(std::move(value), node_dir, session_id);
  if (!saved) co_return ToolOutcome::failure(saved.error());
  co_return ToolOutcome::success(std::move(*saved));
}

}  // namespace

ToolOutcome capture_screen_png(const ScreenToolsOptions& opts) {
  auto got = platform::capture_screen(opts.display, opts.timings);
  if (auto* fault = std::get_if<platform::ScreenFault>(&got)) {
    return refuse(*fault == platform::ScreenFault::no_display ? texts::kScreenNoContext : texts::kScreenNoPixels);
  }
  auto& shot = std::get<platform::ScreenPixels>(got);
  if (shot.width < 1 || shot.height < 1) return refuse(texts::kScreenSizeUnknown);
  auto png = encode_png_rgba(shot.rgba, shot.width, shot.height, opts.png);
  if (!png) return ToolOutcome::failure(fill(texts::kPngFailed, png.error()));
  shot.rgba.clear();
  shot.rgba.shrink_to_fit();
  return ToolOutcome::success(Json{{"ok", true},
                                   {"kind", "image"},
                                   {"mime", "image/png"},
                                   {"b64", base64_encode(*png)},
                                   {"width", shot.width},
                                   {"height", shot.height},
                                   {"window", screenshot_window_title(shot.title)}});
}

ToolOutcome send_mouse_action(const Json& args, const ScreenToolsOptions& opts) {
  auto req = parse_mouse_request(args);
  if (!req) return ToolOutcome::failure(req.error());
  auto opened = platform::InputConnection::open(opts.display, opts.timings);
  if (auto* fault = std::get_if<platform::InputFault>(&opened)) {
    const bool size_unread = *fault == platform::InputFault::no_display && !req->scroll();
    return refuse(size_unread ? texts::kScreenSizeUnknown : texts::kMouseNotSent);
  }
  auto& in = *std::get<std::unique_ptr<platform::InputConnection>>(opened);
  if (!req->scroll() && (in.screen_width() < 1 || in.screen_height() < 1)) return refuse(texts::kScreenSizeUnknown);
  for (const auto& e : pointer_events(*req, in.screen_width(), in.screen_height())) {
    if (!send(in, e)) return refuse(texts::kMouseNotSent);
  }
  return ToolOutcome::success(Json{{"ok", true}, {"action", req->action}});
}

ToolOutcome send_keyboard_input(const Json& args, const ScreenToolsOptions& opts) {
  auto req = parse_keyboard_request(args);
  if (!req) return ToolOutcome::failure(req.error());
  std::lock_guard lock(keyboard_mutex());
  auto opened = platform::InputConnection::open(opts.display, opts.timings);
  if (std::holds_alternative<platform::InputFault>(opened)) return refuse(texts::kKeysNotSent);
  // Ends before the lock: the connection gives its spare keycodes back.
  auto in = std::move(std::get<std::unique_ptr<platform::InputConnection>>(opened));
  if (auto* combo = std::get_if<Combination>(&*req)) {
    for (const auto& s : combo->strokes) {
      if (!in->key(keysym_for_virtual_key(s.vk), s.press)) return refuse(texts::kKeysNotSent);
    }
    return ToolOutcome::success(Json{{"ok", true}, {"key", combo->key}});
  }
  const auto& typing = std::get<Typing>(*req);
  for (const char32_t cp : typing.text) {
    const std::uint32_t keysym = keysym_for_code_point(cp);
    if (!in->key(keysym, true) || !in->key(keysym, false)) return refuse(texts::kKeysNotSent);
  }
  return ToolOutcome::success(Json{{"ok", true}, {"typed", typing.text.size()}});
}

void install_screen_tools(ToolBackends& b, boost::asio::any_io_executor blocking, ScreenToolsOptions opts) {
  if (!b.save_screen_png) {
    b.save_screen_png = [blocking](Json value, const std::filesystem::path& node_dir, const std::string& session_id) {
      return boost::asio::co_spawn(blocking, save_here(std::move(value), node_dir, session_id),
                                   boost::asio::use_awaitable);
    };
  }
  if (!b.capture_screen) b.capture_screen = [opts] { return capture_screen_png(opts); };
  if (!b.mouse) b.mouse = [opts](const Json& args) { return send_mouse_action(args, opts); };
  if (!b.keyboard) b.keyboard = [opts](const Json& args) { return send_keyboard_input(args, opts); };
}

}  // namespace pellix::tools
