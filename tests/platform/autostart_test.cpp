#include "src/platform/autostart.hpp"

#include <gtest/gtest.h>

#include "src/base/files.hpp"

namespace pellix::platform {
namespace {

TEST(Autostart, EnableDisableRoundTrip) {
  char tmpl[] = "/tmp/pellix-autostart-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const AutostartEntry e{.app_id = "com.orvane.pellix", .name = "Pellix",
                         .exec = "/opt/my apps/pellix", .autostart_dir = dir / "autostart"};
  EXPECT_FALSE(autostart_enabled(e).value());
  EXPECT_TRUE(autostart_disable(e).ok());
  ASSERT_TRUE(autostart_enable(e).ok());
  EXPECT_TRUE(autostart_enabled(e).value());
  const auto text = read_file(dir / "autostart" / "com.orvane.pellix.desktop").value();
  EXPECT_NE(text.find("Exec=\"/opt/my apps/pellix\"\n"), std::string::npos);
  ASSERT_TRUE(autostart_disable(e).ok());
  EXPECT_FALSE(autostart_enabled(e).value());
  // An entry that the user switched off in the session settings counts as off.
  ASSERT_TRUE(write_file_atomic(dir / "autostart" / "com.orvane.pellix.desktop",
                                "[Desktop Entry]\nHidden=true\n").ok());
  EXPECT_FALSE(autostart_enabled(e).value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pellix::platform
