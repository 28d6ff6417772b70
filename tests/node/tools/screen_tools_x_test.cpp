// The screen, mouse and keyboard tools against a real X server (Xvfb) and a
// client that shows known colours and records every event it gets.
#include "src/node/tools/screen_tools.hpp"

#include <png.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "src/base/utf8.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"
#include "tests/support/x_desktop.hpp"

namespace pellix::tools {
namespace {

using pellix::testing::XDesktop;
using namespace std::chrono_literals;

ScreenToolsOptions on(const std::string& display) {
  ScreenToolsOptions o;
  o.display = display;
  o.timings.reply_wait = 5s;
  o.timings.key_settle = 20ms;
  return o;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::string rgba;
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + (static_cast<std::size_t>(y) * width + x) * 4;
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
};

Decoded decode_png(const std::string& png) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return d;
  image.format = PNG_FORMAT_RGBA;
  d.rgba.assign(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return {};
  d.width = image.width;
  d.height = image.height;
  return d;
}

// The code points of the recorder's key-down lines, and whether each down had its up next.
std::u32string typed_code_points(const std::vector<std::string>& events, bool& paired) {
  std::u32string out;
  paired = true;
  for (std::size_t i = 0; i < events.size(); ++i) {
    unsigned sym = 0, state = 0;
    char dir[8] = {};
    if (std::sscanf(events[i].c_str(), "key %7s %x %x", dir, &sym, &state) != 3) continue;
    if (std::string(dir) != "DOWN") continue;
    out += static_cast<char32_t>(sym >= 0x1000000 ? sym - 0x1000000 : sym);
    unsigned up_sym = 0;
    if (i + 1 >= events.size() || std::sscanf(events[i + 1].c_str(), "key UP %x", &up_sym) != 1 || up_sym != sym) {
      paired = false;
    }
  }
  return out;
}

std::string utf8_of(std::u32string_view cps) {
  std::string out;
  for (const char32_t cp : cps) utf8::append(out, cp);
  return out;
}

class ScreenToolsXTest : public DispatchFixture {
 protected:
  void use(const XDesktop& desk) {
    auto b = std::make_shared<ToolBackends>();
    install_screen_tools(*b, pool_.get_executor(), on(desk.display()));
    ctx_.backends = b;
  }
  std::vector<fs::path> screens() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "screens", ec)) out.push_back(e.path());
    return out;
  }
};

TEST_F(ScreenToolsXTest, CaptureGivesTheRootInExactColoursAtDepth24And16) {
  write_config({.mode = "full"});
  for (const char* screen : {"320x200x24", "322x201x16"}) {
    SCOPED_TRACE(screen);
    XDesktop desk(screen);
    ASSERT_TRUE(desk.ready());
    use(desk);
    const Json got = success("screen_shot");
    EXPECT_FALSE(got.contains("b64"));
    EXPECT_EQ(got.value("ok", false), true);
    EXPECT_EQ(got.value("kind", ""), "image");
    EXPECT_EQ(got.value("mime", ""), "image/png");
    EXPECT_EQ(got.value("window", ""), "记录窗");
    const std::string name = got.value("image", "");
    ASSERT_EQ(name.rfind("s1-", 0), 0u) << name;
    const Decoded img = decode_png(read_file(tmp_.path() / "screens" / name).value_or(""));
    const std::uint32_t w = got.value("width", 0u), h = got.value("height", 0u);
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    ASSERT_EQ(std::string(screen).rfind(std::to_string(w) + "x" + std::to_string(h) + "x", 0), 0u);
    EXPECT_EQ(img.at(0, 0), 0xff0000ffu);
    EXPECT_EQ(img.at(w / 2 - 1, h / 2 - 1), 0xff0000ffu);
    EXPECT_EQ(img.at(w / 2, 0), 0x00ff00ffu);
    EXPECT_EQ(img.at(w / 4, h - 1), 0x0000ffffu);
    EXPECT_EQ(img.at(w - 1, h - 1), 0xffffffffu);
    bool opaque = true;
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) opaque = opaque && img.rgba[i] == '\xff';
    EXPECT_TRUE(opaque);
  }
}

TEST_F(ScreenToolsXTest, WindowTitleIsCutAt255Units) {
  std::string chinese, first255;
  for (int i = 0; i < 300; ++i) chinese += "题";
  for (int i = 0; i < 255; ++i) first255 += "题";
  const std::string a254(254, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {chinese, first255},
      {a254 + "😀", a254 + "\xEF\xBF\xBD"},
  };
  for (const auto& [title, want] : cases) {
    XDesktop desk("64x48x24", title);
    ASSERT_TRUE(desk.ready());
    const ToolOutcome got = capture_screen_png(on(desk.display()));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.value.value("window", ""), want);
  }
}

TEST_F(ScreenToolsXTest, MouseActionsArriveAsTheirSequences) {
  XDesktop desk("320x200x24");
  ASSERT_TRUE(desk.ready());
  const auto o = on(desk.display());
  struct Case {
    Json args;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {Json{{"action", "move"}, {"x", -50}, {"y", 10}}, {"motion 0 10"}},
      {Json{{"action", "move"}, {"x", 3200}, {"y", 11}}, {"motion 319 11"}},
      {Json{{"action", "click"}, {"x", 20}, {"y", 30}}, {"motion 20 30", "press 1 20 30", "release 1 20 30"}},
      {Json{{"action", "dbl"}, {"x", 21}, {"y", 30}},
       {"motion 21 30", "press 1 21 30", "release 1 21 30", "press 1 21 30", "release 1 21 30"}},
      {Json{{"action", "right"}, {"x", 22}, {"y", 30}}, {"motion 22 30", "press 3 22 30", "release 3 22 30"}},
      {Json{{"action", "down"}, {"x", 23}, {"y", 30}}, {"motion 23 30", "press 1 23 30"}},
      {Json{{"action", "up"}, {"x", 24}, {"y", 30}}, {"motion 24 30", "release 1 24 30"}},
      {Json{{"action", "scroll"}, {"delta", -120}}, {"press 5 24 30", "release 5 24 30"}},
      {Json{{"action", "scroll"}, {"delta", 240}},
       {"press 4 24 30", "release 4 24 30", "press 4 24 30", "release 4 24 30"}},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const ToolOutcome out = send_mouse_action(c.args, o);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, (Json{{"ok", true}, {"action", c.args["action"]}}));
    auto events = desk.wait_events(seen + c.events.size());
    ASSERT_GE(events.size(), seen + c.events.size());
    EXPECT_EQ(std::vector<std::string>(events.begin() + seen, events.end()), c.events);
    seen = events.size();
  }

  const ToolOutcome huge = send_mouse_action(Json{{"action", "scroll"}, {"delta", 2147483647}}, o);
  ASSERT_TRUE(huge.ok) << huge.error;
  EXPECT_EQ(desk.wait_events(seen + 200).size() - seen, 200u);  // 100 clicks, the cap
  seen += 200;

  // Refused calls send nothing: the next event is the marker's.
  for (const Json& bad : {Json{{"action", " Click"}, {"x", 1}, {"y", 1}}, Json{{"action", "click"}, {"x", 100.5}, {"y", 1}},
                          Json{{"action", "click"}, {"x", 1}}, Json{{"action", "scroll"}, {"delta", 0}}}) {
    SCOPED_TRACE(bad.dump());
    const ToolOutcome out = send_mouse_action(bad, o);
    EXPECT_EQ(out.ok, bad["action"] == "scroll");
  }
  ASSERT_TRUE(send_mouse_action(Json{{"action", "move"}, {"x", 5}, {"y", 6}}, o).ok);
  auto events = desk.wait_events(seen + 1);
  EXPECT_EQ(std::vector<std::string>(events.begin() + seen, events.end()), std::vector<std::string>{"motion 5 6"});
}

TEST_F(ScreenToolsXTest, CombinationHoldsModifiersAndTypingArrivesExactly) {
  XDesktop desk("64x48x24");
  ASSERT_TRUE(desk.ready());
  const auto o = on(desk.display());
  const auto mapping = desk.keyboard_mapping();
  ASSERT_FALSE(mapping.empty());

  const ToolOutcome combo = send_keyboard_input(Json{{"key", " ctrl+s "}}, o);
  ASSERT_TRUE(combo.ok) << combo.error;
  EXPECT_EQ(combo.value, (Json{{"ok", true}, {"key", "ctrl+s"}}));
  EXPECT_EQ(desk.wait_events(4), (std::vector<std::string>{"key DOWN ffe3 0", "key DOWN 73 4", "key UP 73 4",
                                                           "key UP ffe3 4"}));
  EXPECT_EQ(desk.keyboard_mapping(), mapping);

  const std::u32string text = U"Hello, World! 中文😀\t";
  const ToolOutcome typed = send_keyboard_input(Json{{"text", utf8_of(text)}}, o);
  ASSERT_TRUE(typed.ok) << typed.error;
  EXPECT_EQ(typed.value, (Json{{"ok", true}, {"typed", 18}}));
  const auto events = desk.wait_events(4 + 36);
  bool paired = false;
  EXPECT_EQ(typed_code_points(std::vector<std::string>(events.begin() + 4, events.end()), paired), text);
  EXPECT_TRUE(paired);
  EXPECT_EQ(desk.keyboard_mapping(), mapping);
}

TEST_F(ScreenToolsXTest, TwoTypingCallsAtOnceBothArriveIntact) {
  XDesktop desk("64x48x24");
  ASSERT_TRUE(desk.ready());
  const auto o = on(desk.display());
  const auto mapping = desk.keyboard_mapping();
  // More distinct symbols than spare keycodes: spares are rebound within a call.
  std::u32string greek, cyrillic;
  for (char32_t cp = 0x391; cp < 0x391 + 60; ++cp) greek += cp;
  for (char32_t cp = 0x410; cp < 0x410 + 60; ++cp) cyrillic += cp;
  auto a = std::async(std::launch::async, [&] { return send_keyboard_input(Json{{"text", utf8_of(greek)}}, o); });
  auto b = std::async(std::launch::async, [&] { return send_keyboard_input(Json{{"text", utf8_of(cyrillic)}}, o); });
  ASSERT_TRUE(a.get().ok);
  ASSERT_TRUE(b.get().ok);
  bool paired = false;
  const std::u32string got = typed_code_points(desk.wait_events(240), paired);
  EXPECT_TRUE(got == greek + cyrillic || got == cyrillic + greek);
  EXPECT_TRUE(paired);
  EXPECT_EQ(desk.keyboard_mapping(), mapping);
}

TEST_F(ScreenToolsXTest, DisplayNobodyServesGivesEachToolItsText) {
  std::string display;
  for (int n = 900; n < 1000 && display.empty(); ++n) {
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) display = ":" + std::to_string(n);
  }
  const auto o = on(display);
  EXPECT_EQ(capture_screen_png(o).error, "屏幕设备上下文拿不到");
  EXPECT_EQ(send_mouse_action(Json{{"action", "click"}, {"x", 1}, {"y", 1}}, o).error, "屏幕尺寸读不出来");
  EXPECT_EQ(send_mouse_action(Json{{"action", "scroll"}, {"delta", 120}}, o).error, "鼠标事件没送进去");
  EXPECT_EQ(send_keyboard_input(Json{{"key", "ctrl+s"}}, o).error, "键盘事件没送进去");
  EXPECT_EQ(send_keyboard_input(Json{{"text", "a"}}, o).error, "键盘事件没送进去");
  EXPECT_EQ(send_keyboard_input(Json{{"key", "ctrl+Foo"}}, o).error, "不认识的键: Foo");
}

TEST_F(ScreenToolsXTest, ServerKilledDuringTypingFailsThatCallOnly) {
  {
    XDesktop desk("64x48x24");
    ASSERT_TRUE(desk.ready());
    const auto o = on(desk.display());
    auto run = std::async(std::launch::async, [&] { return send_keyboard_input(Json{{"text", std::string(100000, 'x')}}, o); });
    ASSERT_GE(desk.wait_events(50).size(), 50u);
    desk.stop_server();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const ToolOutcome out = run.get();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "键盘事件没送进去");
  }
  XDesktop next("64x48x24");
  ASSERT_TRUE(next.ready());
  const ToolOutcome out = send_keyboard_input(Json{{"text", "ok"}}, on(next.display()));
  ASSERT_TRUE(out.ok) << out.error;
  bool paired = false;
  EXPECT_EQ(typed_code_points(next.wait_events(4), paired), U"ok");
}

TEST_F(ScreenToolsXTest, BrowserScreenshotIsSavedAsAFile) {
  write_config({.mode = "full", .browser_tasks = true});
  auto b = recording_backends();
  b->save_screen_png = nullptr;
  install_screen_tools(*b, pool_.get_executor());
  ctx_.backends = b;
  const Json got = success("browser.screenshot");
  ASSERT_EQ(got.size(), 2u) << got.dump();
  EXPECT_EQ(got["ok"], true);
  const std::string name = got.value("image", "");
  EXPECT_TRUE(name.starts_with("s1-")) << name;
  EXPECT_EQ(read_file(tmp_.path() / "screens" / name).value_or("?"), std::string(3, '\0'));
}

TEST_F(ScreenToolsXTest, StalledServerFailsEachCallWithinTheReplyWait) {
  XDesktop desk("64x48x24");
  ASSERT_TRUE(desk.ready());
  auto o = on(desk.display());
  o.timings.reply_wait = 300ms;
  desk.signal_server(SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_screen_png(o).error, "屏幕设备上下文拿不到");
  EXPECT_EQ(send_mouse_action(Json{{"action", "move"}, {"x", 1}, {"y", 1}}, o).error, "屏幕尺寸读不出来");
  EXPECT_EQ(send_keyboard_input(Json{{"text", "a"}}, o).error, "键盘事件没送进去");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  desk.signal_server(SIGCONT);
  ASSERT_TRUE(send_mouse_action(Json{{"action", "move"}, {"x", 3}, {"y", 4}}, o).ok);
  EXPECT_EQ(desk.wait_events(1), std::vector<std::string>{"motion 3 4"});
}

TEST_F(ScreenToolsXTest, DefaultModeRefusesTheThreeTools) {
  write_config({.mode = ""});
  XDesktop desk("64x48x24");
  ASSERT_TRUE(desk.ready());
  use(desk);
  const std::pair<const char*, Json> calls[] = {
      {"screen_shot", Json::object()},
      {"mouse", Json{{"action", "move"}, {"x", 1}, {"y", 2}}},
      {"keyboard", Json{{"text", "a"}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(name, args), "这台电脑没开完全控制，用不了这个工具");
  }
  ASSERT_TRUE(send_mouse_action(Json{{"action", "move"}, {"x", 7}, {"y", 8}}, on(desk.display())).ok);
  EXPECT_EQ(desk.wait_events(1), std::vector<std::string>{"motion 7 8"});
  EXPECT_TRUE(screens().empty());
}

}  // namespace
}  // namespace pellix::tools
