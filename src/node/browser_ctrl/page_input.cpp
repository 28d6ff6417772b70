/*
 * Translates clicks, wheel turns and key presses into DevTools input commands and reads the page's
 * address and title. Commands are awaited one after the other, so the page gets them in order, and
 * the first failure ends the sequence and is returned. The limit applies to each command, so a
 * click can take up to three times as long. The page is taken by reference and must outlive the
 * coroutine.
 */
#include "src/node/browser_ctrl/page_input.hpp"

namespace pellix::node::browser_ctrl {

using boost::asio::awaitable;
using std::chrono::milliseconds;

namespace {

// Holds only what the three phases of a click share; press and release add their button fields
// themselves.
Json mouse_event(std::string type, const PointerClick& c) {
  Json e = {{"type", std::move(type)}, {"x", c.x}, {"y", c.y}};
  return e;
}

}  // namespace

awaitable<Status> click_at(browser::Page& page, PointerClick click, milliseconds limit) {
  // The "buttons" field is a bit mask of the buttons held down: 1 for left, 2 for right.
  const int buttons = click.button == "right" ? 2 : 1;
  Json moved = mouse_event("mouseMoved", click);
  PELLIX_CO_TRY(Json r1, co_await page.command("Input.dispatchMouseEvent", std::move(moved), limit));
  Json pressed = mouse_event("mousePressed", click);
  pressed["button"] = click.button;
  pressed["buttons"] = buttons;
  pressed["clickCount"] = click.count;
  PELLIX_CO_TRY(Json r2, co_await page.command("Input.dispatchMouseEvent", std::move(pressed), limit));
  Json released = mouse_event("mouseReleased", click);
  released["button"] = click.button;
  // Nothing is held after the release, while "button" still names the one that went up.
  released["buttons"] = 0;
  released["clickCount"] = click.count;
  PELLIX_CO_TRY(Json r3, co_await page.command("Input.dispatchMouseEvent", std::move(released), limit));
  (void)r1, (void)r2, (void)r3;
  co_return Status{};
}

awaitable<Status> wheel_at(browser::Page& page, double x, double y, double dx, double dy, milliseconds limit) {
  Json wheel = {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", dx}, {"deltaY", dy}};
  PELLIX_CO_TRY(Json r, co_await page.command("Input.dispatchMouseEvent", std::move(wheel), limit));
  (void)r;
  co_return Status{};
}

awaitable<Status> press_key(browser::Page& page, KeyPress key, milliseconds limit) {
  // A key with text goes out as "keyDown" and types it; one without, such as an arrow or "ctrl+a",
  // goes out as "rawKeyDown" and produces only the key event.
  Json down = {{"type", key.text.empty() ? "rawKeyDown" : "keyDown"},
               {"key", key.key},
               {"code", key.code},
               {"windowsVirtualKeyCode", key.key_code},
               {"nativeVirtualKeyCode", key.key_code},
               {"modifiers", key.modifiers}};
  if (!key.text.empty()) {
    down["text"] = key.text;
    down["unmodifiedText"] = key.text;
  }
  PELLIX_CO_TRY(Json r1, co_await page.command("Input.dispatchKeyEvent", std::move(down), limit));
  Json up = {{"type", "keyUp"},
             {"key", key.key},
             {"code", key.code},
             {"windowsVirtualKeyCode", key.key_code},
             {"nativeVirtualKeyCode", key.key_code},
             {"modifiers", key.modifiers}};
  PELLIX_CO_TRY(Json r2, co_await page.command("Input.dispatchKeyEvent", std::move(up), limit));
  (void)r1, (void)r2;
  co_return Status{};
}

awaitable<Result<Json>> page_info(browser::Page& page, milliseconds limit) {
  Json params = {{"targetId", page.target_id()}};
  PELLIX_CO_TRY(Json reply, co_await page.client()->call("Target.getTargetInfo", std::move(params), "", limit));
  const Json* info = json_object(reply, "targetInfo");
  // A reply without target details gives empty strings, not an error, so callers find both fields
  // in every successful result.
  if (!info) co_return Json{{"url", ""}, {"title", ""}};
  co_return Json{{"url", json_string_or(*info, "url")}, {"title", json_string_or(*info, "title")}};
}

}  // namespace pellix::node::browser_ctrl
