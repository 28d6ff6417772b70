/*
 * Runs one update check, and the loop around it, against a fake host and reads the result from the
 * returned Status, the pending version, the notifications and update.log. A round asks for the
 * manifest twice: a precheck looks at the platform entry, and only if that is newer does the full
 * check follow. The proxy line is logged between the two, so its presence in the expected lines
 * shows that the precheck passed. A round that finds nothing newer clears the pending version,
 * while a failed one leaves it alone.
 */
#include "src/shell/updater/update_check.hpp"

#include "tests/shell/updater/update_fixture.hpp"
#include "tests/support/fake_connect_proxy.hpp"

namespace pellix::shell::updater {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeUpdateHost;
using Lines = std::vector<std::string>;

class UpdateCheckTest : public UpdateFixture {};

TEST_F(UpdateCheckTest, NewerPlatformEntryBecomesThePendingVersionAndIsAnnounced) {
  // The app is at 0.8.5, so both the top level and the platform entry are newer here.
  offer("0.9.1", "0.9.1", "bin", "version:0.9.1");
  ASSERT_TRUE(check_update_timed(env).ok());
  EXPECT_EQ(pending_update_get(), "0.9.1");
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "发现新壳 v0.9.1，弹窗等用户点「立即更新」"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.all()[0], (Shown{"Pellix 有新版", "v0.9.1 已就绪，请在应用内点「立即更新」完成升级。"}));
  EXPECT_EQ(host.requests_to(FakeUpdateHost::kInstallerPath), 0u);  // nothing downloaded

  // Only the precheck asks the host not to cache; the target is filled in.
  const auto reqs = host.origin().requests();
  // The precheck comes first and the full check second; the indexes below rely on that order.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, std::string(FakeUpdateHost::kManifestPath) + "?target=linux-x86_64");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "cache-control"), "no-store");
  EXPECT_EQ(net::find_header(reqs[1].headers, "cache-control"), nullptr);
}

// Both versions beat 0.8.5, but the platform entry names what would be installed, so 0.9.1 is the
// one kept and announced. The mismatch is logged and does not stop the round.
TEST_F(UpdateCheckTest, TopLevelAndPlatformDisagree) {
  offer("0.9.0", "0.9.1", "bin", "version:0.9.1");
  ASSERT_TRUE(check_update_timed(env).ok());
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "清单顶层 0.9.0 与平台条目 0.9.1 不一致，按平台条目验签",
                                "发现新壳 v0.9.1，弹窗等用户点「立即更新」"}));
  EXPECT_EQ(pending_update_get(), "0.9.1");
  EXPECT_EQ(shown.all().at(0).second, "v0.9.1 已就绪，请在应用内点「立即更新」完成升级。");
}

TEST_F(UpdateCheckTest, NotNewerClearsThePendingVersion) {
  // In all rows but the last the precheck ends the round, hence the single line. A platform
  // version that does not parse counts as not newer, even under a top level of 0.9.9.
  struct Case {
    const char* name;
    std::string top, platform;
    Lines lines;
  } cases[] = {
      {"equal", "0.8.5", "0.8.5", {"已是最新版"}},
      {"older", "0.9.9", "0.8.4", {"已是最新版"}},
      {"not a version", "0.9.9", "0.9", {"已是最新版"}},
      {"suffix", "0.9.9", "0.9.0-beta", {"已是最新版"}},
      {"trailing stop", "0.9.9", "0.9.0.", {"已是最新版"}},
      {"leading letter", "0.9.9", "v0.9.0", {"已是最新版"}},
      // The precheck finds newer, the facility's top level does not.
      {"facility finds none", "0.8.5", "0.9.0", {"无系统代理，直连", "已是最新版"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // log_lines() reads the whole update.log, so the previous case's lines have to go first.
    std::filesystem::remove_all(env.data_dir);
    // Starts from a set value, so that nullopt below proves it was cleared.
    pending_update_set("0.9.9");
    offer(c.top, c.platform, "bin", "version:" + c.platform);
    ASSERT_TRUE(check_update_timed(env).ok());
    EXPECT_EQ(pending_update_get(), std::nullopt);
    EXPECT_EQ(log_lines(), c.lines);
    EXPECT_EQ(shown.size(), 0u);
  }
}

TEST_F(UpdateCheckTest, PrecheckFailuresSkipTheRoundAndKeepThePendingVersion) {
  // The 500 and the over 1 MiB bodies are valid JSON offering 0.9.1; only the status or the size
  // makes them fail. The duplicate key is refused rather than settled by taking the first or last
  // value.
  struct Case {
    const char* name;
    FakeReply reply;
  } cases[] = {
      {"404", FakeReply{404, {}, "{}"}},
      {"500", FakeReply{500, {}, R"({"platforms":{"linux-x86_64":{"version":"0.9.1"}}})"}},
      {"not JSON", FakeReply{200, {}, "<html>"}},
      {"duplicate key", FakeReply{200, {}, R"({"platforms":{"linux-x86_64":{"version":"0.9.1","version":"0.9.2"}}})"}},
      {"no linux-x86_64 entry", FakeReply{200, {}, R"({"platforms":{"windows-x86_64":{"version":"0.9.1"}}})"}},
      {"entry without version", FakeReply{200, {}, R"({"platforms":{"linux-x86_64":{"url":"x"}}})"}},
      {"over 1 MiB", FakeReply{200, {}, R"({"platforms":{"linux-x86_64":{"version":"0.9.1"}},"notes":")" +
                                            std::string(1u << 20, 'n') + "\"}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(env.data_dir);
    pending_update_set("0.9.0");
    host.serve_manifest_reply(c.reply);
    Status st = check_update_timed(env);
    ASSERT_FALSE(st.ok());
    // Every cause ends in this one error, so the log and the caller cannot tell them apart.
    EXPECT_EQ(st.error(), "network error: `manifest precheck unavailable`");
    EXPECT_EQ(log_lines(), Lines{"平台条目预检没拉到清单，本轮跳过"});
    EXPECT_EQ(pending_update_get(), "0.9.0");
  }
}

TEST_F(UpdateCheckTest, FacilityFailuresAreLoggedAndKeepThePendingVersion) {
  // A good precheck answer of its own carries each round as far as the second request, where the
  // case's reply waits.
  const std::string precheck = R"({"platforms":{"linux-x86_64":{"version":"0.9.1"}}})";
  // The second request reports its own causes, unlike the precheck. With an empty platforms object
  // the newer top-level version is not enough: the missing url is the error.
  struct Case {
    const char* name;
    FakeReply check;
    std::string error;
  } cases[] = {
      {"status", FakeReply{503, {}, ""}, "network error: `HTTP status 503`"},
      {"duplicate key", FakeReply{200, {}, R"({"version":"0.9.1","version":"0.9.1"})"}, "duplicate field `version`"},
      {"no entry", FakeReply{200, {}, R"({"version":"0.9.1","platforms":{}})"},
       "the `url` field was not set on the updater response"},
      {"no signature", FakeReply{200, {}, R"({"version":"0.9.1","platforms":{"linux-x86_64":{"url":"https://x/"}}})"},
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(env.data_dir);
    pending_update_set("0.9.0");
    host.serve_precheck_reply(FakeReply{200, {}, precheck});
    host.serve_manifest_reply(c.check);
    Status st = check_update_timed(env);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "查新请求失败: " + c.error}));
    EXPECT_EQ(pending_update_get(), "0.9.0");
  }
}

TEST_F(UpdateCheckTest, AHangingHostEndsTheCheckAtItsLimit) {
  host.serve_precheck_reply(FakeReply{200, {}, R"({"platforms":{"linux-x86_64":{"version":"0.9.1"}}})"});
  FakeReply hang{200, {}, "{}"};
  hang.delay = 10s;
  host.serve_manifest_reply(hang);
  // The whole check is limited to 300 ms, well under the 5 s for one request and the 10 s delay,
  // so it is the outer limit that fires. The 20s in the log line is fixed text.
  env.timings.check_limit = 300ms;
  env.timings.request_limit = 5s;
  Status st = check_update_timed(env);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "network error: `check timeout`");
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "查新超时（20s 无响应）"}));
}

TEST_F(UpdateCheckTest, AnUntrustedCertificateFailsThePrecheck) {
  // A CA that did not issue the host's certificate: the TLS handshake fails, so no HTTP request
  // reaches the host.
  env.settings.ca_file = testing::TestPki::get().other_ca_file;
  offer("0.9.1", "0.9.1", "bin", "version:0.9.1");
  EXPECT_FALSE(check_update_timed(env).ok());
  EXPECT_EQ(log_lines(), Lines{"平台条目预检没拉到清单，本轮跳过"});
  EXPECT_EQ(host.origin().requests().size(), 0u);
}

TEST_F(UpdateCheckTest, PrecheckAndCheckGoThroughTheSystemProxyAndNeverHttpProxy) {
  offer("0.9.1", "0.9.1", "bin", "version:0.9.1");
  testing::FakeConnectProxy proxy;
  // This proxy would answer if asked, so zero requests shows that http_proxy is not read.
  vars.set("http_proxy", "http://" + proxy.host_port());
  ASSERT_TRUE(check_update_timed(env).ok());
  EXPECT_EQ(proxy.requests().size(), 0u);

  std::filesystem::remove_all(env.data_dir);
  vars.set("https_proxy", proxy.host_port());
  vars.set("no_proxy", "127.0.0.1");  // no exceptions for the updater's named proxy
  ASSERT_TRUE(check_update_timed(env).ok());
  const std::string connect = "CONNECT " + host.origin().host_port() + " HTTP/1.1";
  // One CONNECT for the precheck and one for the check, although no_proxy lists the host's
  // address.
  EXPECT_EQ(proxy.requests().all(), (std::vector<std::string>{connect, connect}));
  EXPECT_EQ(log_lines().at(0), "更新面走系统代理 http://" + proxy.host_port());
}

TEST_F(UpdateCheckTest, TheLoopWaitsAsTheOutcomesSay) {
  std::vector<std::chrono::milliseconds> waits;
  // Called before each check, and false ends the loop. The first wait precedes the failing check,
  // the second follows it and puts a good offer in place, and the third follows the successful
  // check and stops the loop.
  env.sleep = [&](std::chrono::milliseconds d) {
    waits.push_back(d);
    if (waits.size() == 2) offer("0.9.1", "0.9.1", "bin", "version:0.9.1");  // the first check failed
    return waits.size() < 3;
  };
  host.serve_manifest_reply(FakeReply{404, {}, ""});
  env.timings = UpdateTimings{};  // the documented waits, as the injected sleep sees them
  self_update_loop(env);
  using std::chrono::seconds;
  // 30 s before the first check, 10 minutes after a failure, 25 hours after a round that went
  // well.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(30), seconds(600), seconds(90000)}));
  EXPECT_EQ(log_lines(), (Lines{"自更新检查开始", "平台条目预检没拉到清单，本轮跳过",
                                "自更新流程失败: network error: `manifest precheck unavailable`", "自更新检查开始",
                                "无系统代理，直连", "发现新壳 v0.9.1，弹窗等用户点「立即更新」"}));
}

}  // namespace
}  // namespace pellix::shell::updater
