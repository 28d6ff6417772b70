#include "src/app/capability.hpp"

#include <gtest/gtest.h>

namespace pellix::app {
namespace {

constexpr std::uint16_t kPort = 9117;

class CapabilityTest : public ::testing::Test {
 protected:
  static CommandAuthority resolved(std::uint16_t port) {
    auto a = resolve_capability(app_capability(port), permission_manifests());
    EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error());
    return a.ok() ? std::move(*a) : CommandAuthority{};
  }
  bool admits(const CallSite& c) const { return ui_page_admitted(c) && command_allowed(auth_, c); }

  CommandAuthority auth_ = resolved(kPort);
};

TEST_F(CapabilityTest, GrantTableShape) {
  EXPECT_EQ(auth_.allowed.size(), 142u);
  EXPECT_TRUE(auth_.denied.empty());
  EXPECT_TRUE(auth_.has_app_manifest);
  std::size_t own = 0;
  for (const auto& [key, entries] : auth_.allowed) {
    SCOPED_TRACE(key);
    if (key.rfind("plugin:", 0) != 0) ++own;
    ASSERT_EQ(entries.size(), key == "plugin:app|version" ? 10u : 5u);
    EXPECT_TRUE(entries[0].local);
    EXPECT_EQ(entries[1].url_pattern, "http://127.0.0.1:9117");
    EXPECT_EQ(entries[2].url_pattern, "http://127.0.0.1:9117/*");
    EXPECT_EQ(entries[3].url_pattern, "http://localhost:9117");
    EXPECT_EQ(entries[4].url_pattern, "http://localhost:9117/*");
    for (const auto& e : entries) {
      EXPECT_EQ(e.windows, (std::vector<std::string>{"browser-pip", "main"}));
      EXPECT_TRUE(e.webviews.empty());
    }
  }
  EXPECT_EQ(own, 28u);
  ASSERT_EQ(auth_.global_scopes.size(), 1u);
  EXPECT_EQ(auth_.global_scopes.at("opener").allowed.size(), 4u);
  EXPECT_TRUE(auth_.global_scopes.at("opener").denied.empty());
}

TEST_F(CapabilityTest, GrantedKeysPerModule) {
  std::map<std::string, int> per;
  for (const auto& [key, _] : auth_.allowed) {
    const auto bar = key.find('|');
    per[bar == std::string::npos ? "own" : key.substr(0, bar)]++;
  }
  EXPECT_EQ(per, (std::map<std::string, int>{{"own", 28},
                                             {"plugin:app", 8},
                                             {"plugin:event", 4},
                                             {"plugin:image", 5},
                                             {"plugin:menu", 22},
                                             {"plugin:notification", 17},
                                             {"plugin:opener", 1},
                                             {"plugin:path", 8},
                                             {"plugin:resources", 1},
                                             {"plugin:tray", 12},
                                             {"plugin:webview", 4},
                                             {"plugin:window", 32}}));
}

TEST_F(CapabilityTest, DefaultUrlsAloneGrantNoCommand) {
  CapabilityDecl d = app_capability(kPort);
  d.permissions = {"opener:allow-default-urls"};
  d.command_keys.clear();
  auto a = resolve_capability(d, permission_manifests());
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->allowed.empty());
  EXPECT_EQ(a->global_scopes.at("opener").allowed.size(), 4u);
}

TEST_F(CapabilityTest, UnknownReferencesFail) {
  for (const char* ref : {"core:window:allow-fly", "nope:default", "allow-get-state",
                          "__app-acl__:deny-open-project-dir"}) {
    SCOPED_TRACE(ref);
    CapabilityDecl d;
    d.permissions = {ref};
    EXPECT_FALSE(resolve_capability(d, permission_manifests()).ok());
  }
}

TEST_F(CapabilityTest, CallsFromWindowsAndPages) {
  struct Case {
    const char* key;
    const char* window;
    const char* url;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"get_state", "main", "http://127.0.0.1:9117/", false, true},
      {"get_state", "main", "http://127.0.0.1:9117", false, true},
      {"get_state", "main", "http://localhost:9117/index.html?x=1#/tasks", false, true},
      {"get_state", "main", "http://LOCALHOST:9117/#/settings", false, true},
      {"land_check", "main", "http://127.0.0.1:9117/", false, true},
      // only the embedded UI pages call
      {"get_state", "main", "http://localhost:9117/some/path?q#f", false, false},
      {"get_state", "main", "http://127.0.0.1:9117/api/v1/x", false, false},
      {"plugin:updater|check", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:autostart|enable", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:window|set_title", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:window|show", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:window|hide", "browser-pip", "pellix://localhost/pip.html", true, false},
      {"plugin:window|set_title", "browser-pip", "pellix://localhost/pip.html", true, false},
      {"plugin:window|minimize", "main", "http://127.0.0.1:9117/", false, true},
      {"plugin:window|start_dragging", "browser-pip", "pellix://localhost/pip.html", true, true},
      {"plugin:window|is_maximized", "main", "http://127.0.0.1:9117/", false, true},
      {"plugin:app|version", "main", "http://127.0.0.1:9117/", false, true},
      {"plugin:event|listen", "main", "http://127.0.0.1:9117/", false, true},
      {"plugin:opener|open_url", "main", "http://127.0.0.1:9117/", false, true},
      {"plugin:opener|open_path", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:opener|reveal_item_in_dir", "main", "http://127.0.0.1:9117/", false, false},
      {"plugin:app|exit", "main", "http://127.0.0.1:9117/", false, false},
      {"get_state", "other", "http://127.0.0.1:9117/", false, false},
      {"get_state", "Main", "http://127.0.0.1:9117/", false, false},
      {"get_state", "main2", "pellix://localhost/pip.html", true, false},
      {"get_state", "main", "https://127.0.0.1:9117/", false, false},
      {"get_state", "main", "http://127.0.0.1:9118/", false, false},
      {"get_state", "main", "http://127.0.0.2:9117/", false, false},
      {"get_state", "main", "http://example.com:9117/", false, false},
      {"get_state", "main", "http://127.0.0.1:9117@evil.test/", false, false},
      {"get_state", "main", "not a url", false, false},
      {"browser_state", "browser-pip", "pellix://localhost/pip.html", true, true},
      {"browser_state", "browser-pip", "pellix://localhost/pip.html?x", true, true},
      {"browser_state", "browser-pip", "pellix://localhost/index.html", true, false},
      // a remote address claiming to be local is not the app scheme
      {"browser_state", "browser-pip", "http://127.0.0.1:9117/pip.html", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.window + " " + c.url);
    EXPECT_EQ(admits(CallSite{c.key, c.window, c.window, c.url, c.local}), c.allowed);
  }
}

TEST_F(CapabilityTest, PatternsFollowTheBoundPort) {
  const CommandAuthority other = resolved(9200);
  auto call = [&](const char* key, const char* window, const char* url, bool local) {
    CallSite c{key, window, window, url, local};
    return ui_page_admitted(c) && command_allowed(other, c);
  };
  EXPECT_TRUE(call("get_state", "main", "http://127.0.0.1:9200/", false));
  EXPECT_FALSE(call("get_state", "main", "http://127.0.0.1:9117/", false));
  EXPECT_TRUE(call("browser_state", "browser-pip", "pellix://localhost/pip.html", true));
}

TEST_F(CapabilityTest, RemotePatternDefaults) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9117", "http://127.0.0.1:9117/a/b?c=d#e", true},
      {"http://127.0.0.1:9117/*", "http://127.0.0.1:9117/", true},
      {"http://127.0.0.1:9117/*", "http://127.0.0.1:9117", true},
      {"http://127.0.0.1:9117/app/*", "http://127.0.0.1:9117/other", false},
      {"http://127.0.0.1:80", "http://127.0.0.1/", true},
      {"http://127.0.0.1:9117", "ws://127.0.0.1:9117/", false},
      {"http://127.0.0.1:9117", "http://127.0.0.1:99999/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.url);
    EXPECT_EQ(remote_pattern_matches(c.pattern, c.url), c.match);
  }
}

TEST_F(CapabilityTest, OpenerScope) {
  for (const char* ok : {"https://example.com/x", "http://a", "mailto:someone@example.com", "tel:123"}) {
    EXPECT_TRUE(opener_url_allowed(auth_, ok)) << ok;
  }
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x", ""}) {
    EXPECT_FALSE(opener_url_allowed(auth_, no)) << no;
  }
}

TEST_F(CapabilityTest, KnownKeys) {
  EXPECT_TRUE(is_known_command_key(auth_, "plugin:updater|check"));
  EXPECT_TRUE(is_known_command_key(auth_, "land_check"));
  EXPECT_TRUE(is_known_command_key(auth_, "get_state"));
  EXPECT_FALSE(is_known_command_key(auth_, "Get_State"));
  EXPECT_FALSE(is_known_command_key(auth_, "get_state "));
  EXPECT_TRUE(is_app_page_url("pellix://localhost/pip.html"));
  EXPECT_FALSE(is_app_page_url("http://127.0.0.1:9117/"));
}

}  // namespace
}  // namespace pellix::app
