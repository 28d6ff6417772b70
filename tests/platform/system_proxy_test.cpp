#include "src/platform/system_proxy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/platform/scoped_env.hpp"

namespace pellix::platform {
namespace {

using testing::ScopedEnv;
using Opt = std::optional<std::string>;

TEST(SystemProxyTest, ReadsEitherCaseLowerFirst) {
  struct Case {
    const char* name;
    Opt lower, upper, want;
  } cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"lower only", "http://l:1", std::nullopt, "http://l:1"},
      {"upper only", std::nullopt, "http://u:2", "http://u:2"},
      {"both", "http://l:1", "http://u:2", "http://l:1"},
      {"empty lower", "", "http://u:2", "http://u:2"},
      {"both empty", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    for (auto [lower, upper] : {std::pair{"http_proxy", "HTTP_PROXY"}, std::pair{"https_proxy", "HTTPS_PROXY"},
                                std::pair{"no_proxy", "NO_PROXY"}}) {
      env.set(lower, c.lower);
      env.set(upper, c.upper);
    }
    SystemProxy p = system_proxy();
    EXPECT_EQ(p.http, c.want);
    EXPECT_EQ(p.https, c.want);
    EXPECT_EQ(p.no_proxy, c.want);
  }
}

TEST(SystemProxyTest, KeepsTheSchemesApart) {
  ScopedEnv env;
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
    env.set(v, std::nullopt);
  env.set("https_proxy", "http://127.0.0.1:7890");
  env.set("NO_PROXY", "localhost,127.0.0.1");
  SystemProxy p = system_proxy();
  EXPECT_EQ(p.http, std::nullopt);
  EXPECT_EQ(p.https, "http://127.0.0.1:7890");
  EXPECT_EQ(p.no_proxy, "localhost,127.0.0.1");
}

}  // namespace
}  // namespace pellix::platform
