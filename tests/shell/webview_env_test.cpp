#include "src/shell/webview_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scoped_env.hpp"

namespace pellix::shell {
namespace {

TEST(WebviewArgs, PreviousValueTrimmedThenTheFlag) {
  struct Case {
    std::optional<std::string_view> previous;
    const char* value;
  };
  const Case cases[] = {
      {std::nullopt, " --use-fake-ui-for-media-stream"},
      {"", " --use-fake-ui-for-media-stream"},
      {"   ", " --use-fake-ui-for-media-stream"},
      {"--a", "--a --use-fake-ui-for-media-stream"},
      {"  --a --b \t", "--a --b --use-fake-ui-for-media-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous ? std::string(*c.previous) : "<unset>");
    EXPECT_EQ(webview_args_with_media_flag(c.previous), c.value);
  }
}

TEST(WebviewArgs, SetInTheEnvironment) {
  testing::ScopedEnv env;
  env.unset("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  ASSERT_TRUE(extend_webview_args());
  EXPECT_STREQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), " --use-fake-ui-for-media-stream");
  env.set("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "\xff\xfe");  // not UTF-8: counts as empty
  ASSERT_TRUE(extend_webview_args());
  EXPECT_STREQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), " --use-fake-ui-for-media-stream");
}

}  // namespace
}  // namespace pellix::shell
