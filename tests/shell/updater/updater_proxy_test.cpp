#include "src/shell/updater/updater_proxy.hpp"

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "tests/platform/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell::updater {
namespace {

using Opt = std::optional<std::string>;

TEST(UpdaterProxy, ServerValueRules) {
  struct Case {
    std::string value;
    Opt want;
  } cases[] = {
      {"127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"http=10.0.0.1:80;https=10.0.0.1:443", "http://10.0.0.1:443"},
      {"http=10.0.0.1:80", std::nullopt},
      {"HTTPS=10.0.0.1:443", std::nullopt},  // the entry name is case-sensitive
      {"https=;http=1.2.3.4:80", std::nullopt},
      {"proxy.example", std::nullopt},        // no port
      {"", std::nullopt},
      {" 127.0.0.1:7890", "http:// 127.0.0.1:7890"},  // used unchanged
      {std::string(511, 'a') + ":1", std::nullopt},
      {std::string(506, 'a') + ":1", "http://" + std::string(506, 'a') + ":1"},  // 508 bytes and the end mark fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 60));
    EXPECT_EQ(proxy_from_server_value(c.value), c.want);
  }
}

// The session's https_proxy as the Windows setting stands for it, with the
// line updater_proxy writes.
TEST(UpdaterProxy, HttpsProxyFormsAndTheirLogLines) {
  struct Case {
    const char* name;
    Opt https_proxy;
    Opt want;
    std::string line;
  } cases[] = {
      {"unset", std::nullopt, std::nullopt, "无系统代理，直连"},
      {"empty", "", std::nullopt, "无系统代理，直连"},
      {"host:port", "127.0.0.1:7890", "http://127.0.0.1:7890", "更新面走系统代理 http://127.0.0.1:7890"},
      {"scheme and slash", "HTTP://127.0.0.1:7890/", "http://127.0.0.1:7890/", "更新面走系统代理 http://127.0.0.1:7890/"},
      {"no port", "http://proxy.local", std::nullopt, "无系统代理，直连"},
      {"over 512 bytes", "http://" + std::string(600, 'p') + ":8080", std::nullopt, "无系统代理，直连"},
      {"unparsable", "http://bad host:8080", "http://bad host:8080", "系统代理地址解析失败，直连硬闯"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("https_proxy", c.https_proxy);
    env.set("HTTPS_PROXY", std::nullopt);
    env.set("http_proxy", "http://127.0.0.1:1");  // never read for https
    EXPECT_EQ(read_system_proxy(), c.want);
    UpdateEnv u;
    u.data_dir = dir.path();
    u.now = [] { return std::int64_t{5}; };
    const auto used = updater_proxy(u);
    EXPECT_EQ(used.has_value(), c.line.starts_with("更新面"));
    EXPECT_EQ(read_file(dir / "update.log").value_or(""), "[unix 5] " + c.line + "\n");
  }
}

}  // namespace
}  // namespace pellix::shell::updater
