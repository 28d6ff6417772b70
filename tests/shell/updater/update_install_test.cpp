/*
 * Drives install_update from the user's confirmation to the hand-over: it looks at the manifest
 * again, downloads into a private folder, verifies the signature and its version, starts the
 * installer and asks the app to quit. The fake installers are small shell scripts that leave a
 * marker file, so a test can tell whether one really ran. Failing cases check that no marker, no
 * download folder and no quit is left behind. The last test repeats the hand-over in a child
 * process, since there the starter has to end.
 */
#include "src/shell/updater/update_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "src/shell/updater/update_check.hpp"
#include "tests/shell/updater/update_fixture.hpp"
#include "tests/support/fake_connect_proxy.hpp"

namespace pellix::shell::updater {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeUpdateHost;
using Lines = std::vector<std::string>;

// A fake installer: writes its one argument (the program path) to `marker`;
// with `wait_for_starter` only after the process that started it has ended.
std::string installer_script(const std::filesystem::path& marker, bool wait_for_starter) {
  // The marker path goes into single quotes in the script, so it must not contain one itself.
  std::string s = "#!/bin/sh\n";
  // A starter that ended before this shell read its parent leaves it with init's pid.
  if (wait_for_starter) s += "while [ \"$PPID\" != 1 ] && kill -0 $PPID 2>/dev/null; do sleep 0.02; done\n";
  // No newline is written, so the marker can be compared with the program path as it is.
  s += "printf '%s' \"$1\" > '" + marker.string() + "'\n";
  return s;
}

// The installer runs on its own after install_update returns, so its marker has to be polled for,
// every 10 ms, until the limit is past.
bool wait_for_file(const std::filesystem::path& p, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(p)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Folders the downloads went to.
std::size_t downloads_left(const std::filesystem::path& data_dir) {
  // The prefix ends in a hyphen, so update.log in the same folder is not counted. A missing folder
  // sets ec, gives no entries and counts as 0.
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(data_dir, ec)) n += e.path().filename().string().starts_with("update-");
  return n;
}

class UpdateInstallTest : public UpdateFixture {
 protected:
  std::filesystem::path marker() const { return root / "installed"; }
  // Does not wait for its starter: here that is the test process, which lives on, and a waiting
  // script would not write its marker in time.
  std::string installer() const { return installer_script(marker(), false); }
};

TEST_F(UpdateInstallTest, VerifiedInstallerStartsWithTheProgramPathAndTheAppQuits) {
  // The version is the third field of the trusted comment, and it must match the platform entry,
  // not the top level of 0.9.0.
  offer("0.9.0", "0.9.1", installer(), "timestamp:1767225600\tfile:pellix\tversion:0.9.1");
  auto answer = install_update(env);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Success carries no value, only a JSON null.
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(quits.size(), 1u);
  ASSERT_TRUE(wait_for_file(marker(), 5s));
  EXPECT_EQ(read_file(marker()).value(), env.program_path.string());
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "清单顶层 0.9.0 与平台条目 0.9.1 不一致，按平台条目验签",
                                "用户已确认，开始下载 v0.9.1…", "下载完成，开始安装", "v0.9.1 安装器已拉起，本壳退出"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.all()[0], (Shown{"Pellix 更新中", "v0.9.1 正在后台下载，完成后自动安装并重开。"}));

  // Private: a 0700 folder, the installer its owner's alone.
  ASSERT_EQ(downloads_left(env.data_dir), 1u);
  for (const auto& e : std::filesystem::directory_iterator(env.data_dir)) {
    if (!e.path().filename().string().starts_with("update-")) continue;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    // The mode is compared whole, so any right for group or others fails the test; the owner's
    // execute bit on the installer is what lets it start.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((e.path() / "installer").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(UpdateInstallTest, BadInstallersNeverStartAndLeaveNoDownload) {
  const std::string good = installer();
  const std::string v = "version:0.9.1";
  const testing::MinisignKeys other = testing::MinisignKeys::make();
  // Signs with our own secret key but writes the other key's id into the signature, so it is the
  // id alone that gets it refused.
  auto with_key_id_of = [&](const testing::MinisignKeys& id_from) {
    testing::MinisignKeys k = keys;
    k.key_id = id_from.key_id;
    return testing::to_base64(k.sign(good, {.trusted_comment = v}));
  };
  // The new text is as long as the old, 13 characters, and the signature over the installer stays
  // good. What breaks is minisign's second signature, which also covers the trusted comment.
  auto tampered_comment = [&] {
    std::string sig = keys.sign(good, {.trusted_comment = v});
    sig.replace(sig.find("version:0.9.1"), 13, "version:0.9.2");
    return testing::to_base64(sig);
  };
  // Changes one bit in the middle and keeps the length, so a size comparison would not notice.
  auto flip = [](std::string s) {
    s[s.size() / 2] ^= 1;
    return s;
  };
  // Each row breaks one thing. The legacy row is a genuine signature without prehashing, which is
  // refused all the same. The two version rows have good signatures over the right bytes and fail
  // only because the signed version is absent or is 0.9.0 instead of 0.9.1.
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    std::string error;
    // The last row alone sets 16 bytes, which the script exceeds with its first lines.
    std::uint64_t limit = kMaxInstallerBytes;
  } cases[] = {
      {"another key", other.sign_base64(good, v), good, "the installer signature was made with another key"},
      {"wrong key id", with_key_id_of(other), good, "the installer signature was made with another key"},
      {"tampered trusted comment", tampered_comment(), good, "the installer signature does not verify"},
      {"flipped installer", keys.sign_base64(good, v), flip(good), "the installer signature does not verify"},
      {"cut installer", keys.sign_base64(good, v), good.substr(0, good.size() - 3),
       "the installer signature does not verify"},
      {"garbled signature", "dW50cnVzdGVk!!", good, "the installer signature does not verify"},
      {"legacy signature (-l)", testing::to_base64(keys.sign(good, {.trusted_comment = v, .prehashed = false})), good,
       "the installer signature does not verify"},
      {"no version field", keys.sign_base64(good, "timestamp:1767225600\tfile:pellix"), good,
       "the installer signature does not name the version it was signed for"},
      {"signed for 0.9.0", keys.sign_base64(good, "version:0.9.0"), good,
       "The update was signed for version 0.9.0 but the update endpoint announced version 0.9.1. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"over the size limit", keys.sign_base64(good, v), good, "the installer is larger than the update size limit",
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(env.data_dir);
    // env lives through the whole loop, so the limit is set in every round.
    env.settings.max_installer_bytes = c.limit;
    // Built by hand because offer() would sign the installer correctly. Both versions are 0.9.1,
    // so the version comparison lets every case through to the download.
    host.serve_manifest(FakeUpdateHost::manifest("0.9.1", "0.9.1", host.installer_url(), c.signature));
    host.serve_installer(FakeReply{200, {}, c.served});
    auto answer = install_update(env);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // The caller and the log get the same text, the log with a prefix.
    EXPECT_EQ(log_lines().back(), "下载/安装失败: " + c.error);
    EXPECT_EQ(downloads_left(env.data_dir), 0u);
    EXPECT_EQ(quits.size(), 0u);
  }
  // Checked once after the loop: all cases share the marker, so one installer that ran would show
  // here.
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

// An old release with its genuine signature would pass verification, so the version comparison has
// to stop it. The top level of 0.9.9 must not stand in for a platform entry that is older than or
// equal to 0.8.5.
TEST_F(UpdateInstallTest, AnOlderPlatformEntryUnderANewerTopLevelIsNoUpdate) {
  for (const char* platform : {"0.8.4", "0.8.5"}) {
    SCOPED_TRACE(platform);
    std::filesystem::remove_all(env.data_dir);
    pending_update_set("0.9.9");
    // A genuine signature of the old release.
    offer("0.9.9", platform, installer(), std::string("version:") + platform);
    auto answer = install_update(env);
    ASSERT_FALSE(answer.ok());
    // A fixed word rather than a sentence; the stale offer below gives the same one.
    EXPECT_EQ(answer.error(), "no-update");
    EXPECT_EQ(log_lines().back(), "点「立即更新」时清单已无新版，清掉陈旧版本号如实回话");
    EXPECT_EQ(pending_update_get(), std::nullopt);
  }
  // The refusal comes before the download, so the installer was not requested in either round.
  EXPECT_EQ(host.requests_to(FakeUpdateHost::kInstallerPath), 0u);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(UpdateInstallTest, StaleOfferCheckFailureAndNoPrecheck) {
  // The offer is gone since the last check.
  pending_update_set("0.9.1");
  // Nothing is newer than 0.8.5 any more, so the stored 0.9.1 is cleared and the answer says so.
  offer("0.8.5", "0.8.5", installer(), "version:0.8.5");
  auto answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no-update");
  EXPECT_EQ(pending_update_get(), std::nullopt);

  // The check itself fails.
  std::filesystem::remove_all(env.data_dir);
  // The precheck meets the 502 as well, but that does not end an install; the error returned is
  // the one from the full check.
  host.serve_manifest_reply(FakeReply{502, {}, ""});
  answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "network error: `HTTP status 502`");
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "确认更新后查新失败: network error: `HTTP status 502`"}));

  // The precheck cannot read the manifest (no entry version): the install goes on with the top level.
  std::filesystem::remove_all(env.data_dir);
  // With no platform version to compare, no mismatch is logged, and the signed version is held
  // against the top level, 0.9.1.
  offer("0.9.1", "", installer(), "version:0.9.1");
  answer = install_update(env);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(log_lines(), (Lines{"无系统代理，直连", "用户已确认，开始下载 v0.9.1…", "下载完成，开始安装",
                                "v0.9.1 安装器已拉起，本壳退出"}));
}

TEST_F(UpdateInstallTest, AnInstallerThatCannotStartIsAnError) {
  // Properly signed, so it passes verification and is made executable; the system then refuses it,
  // having neither a #! line nor a program header.
  offer("0.9.1", "0.9.1", "signed, but no program", "version:0.9.1");
  auto answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the installer could not be started: Exec format error");
  EXPECT_EQ(log_lines().back(), "下载/安装失败: the installer could not be started: Exec format error");
  EXPECT_EQ(downloads_left(env.data_dir), 0u);
  // The app is asked to quit only once the installer has started, so here it keeps running.
  EXPECT_EQ(quits.size(), 0u);
}

TEST_F(UpdateInstallTest, TheBadKeySettingFailsTheBuildUnlogged) {
  // Replaces the fixture's key with one that does not parse; the manifest and its signature stay
  // good.
  env.settings.pubkey = "bm90IGEga2V5";
  offer("0.9.1", "0.9.1", installer(), "version:0.9.1");
  auto answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the updater public key is not valid");
  // The proxy line is written before the key is read, and this failure adds no line of its own,
  // unlike a failed download.
  EXPECT_EQ(log_lines(), Lines{"无系统代理，直连"});
}

TEST_F(UpdateInstallTest, ADownloadPastTheLimitStartsNothing) {
  const std::string good = installer();
  offer("0.9.1", "0.9.1", good, "version:0.9.1");
  FakeReply slow;
  // Ten bytes arrive at once and the rest after 5 s, so the 300 ms limit runs out in the middle of
  // the file.
  slow.chunks = {good.substr(0, 10), good.substr(10)};
  slow.chunk_gap = 5s;
  host.serve_installer(slow);
  env.timings.install_limit = 300ms;
  auto answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "download timeout");
  // The log text is fixed and names 15 minutes whatever install_limit holds.
  EXPECT_EQ(log_lines().back(), "下载/安装超时（15 分钟）");
  // The part already written goes together with its folder.
  EXPECT_EQ(downloads_left(env.data_dir), 0u);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(UpdateInstallTest, ASecondInstallWhileOneRunsIsRefused) {
  const std::string good = installer();
  offer("0.9.1", "0.9.1", good, "version:0.9.1");
  FakeReply slow;
  slow.chunks = {good.substr(0, 10), good.substr(10)};
  // The gap keeps the first install busy for 400 ms, time enough for the second call to meet it.
  slow.chunk_gap = 400ms;
  host.serve_installer(slow);
  std::thread first([&] { EXPECT_TRUE(install_update(env).ok()); });
  // Waits until the first install has asked for the installer; without this the second call might
  // get in first.
  ASSERT_TRUE(host.origin().request_log().wait_until(
      [](const testing::RecordedRequest& r) { return r.path == FakeUpdateHost::kInstallerPath; }, 5s));
  auto second = install_update(env);
  // Joined before the next ASSERT, which may return from the test: destroying a std::thread that
  // is still joinable ends the program.
  first.join();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "an update install is already running");
  // One request in total: the refused call did not start a download.
  EXPECT_EQ(host.requests_to(FakeUpdateHost::kInstallerPath), 1u);
}

TEST_F(UpdateInstallTest, DownloadFollowsHttpsRedirectsThroughTheSystemProxy) {
  const std::string good = installer();
  offer("0.9.1", "0.9.1", good, "version:0.9.1");
  host.origin().on("/moved", [&](const net::ServerRequest&) {
    return FakeReply{302, {{"Location", host.installer_url()}}, ""};
  });
  // Replaces the manifest from offer(), whose served installer is still needed as the redirect's
  // target.
  host.serve_manifest(FakeUpdateHost::manifest("0.9.1", "0.9.1", host.origin().url() + "/moved",
                                               keys.sign_base64(good, "version:0.9.1")));
  testing::FakeConnectProxy proxy;
  vars.set("https_proxy", "http://" + proxy.host_port());
  auto answer = install_update(env);
  // Success also shows that the signature is checked against the bytes at the end of the redirect.
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Precheck, check, the download and its redirect: all through the proxy.
  EXPECT_GE(proxy.requests().size(), 3u);
  // Precheck, check, /moved and the installer itself. The proxy count above is only a lower bound,
  // since the redirect stays on one host and may reuse its tunnel.
  EXPECT_EQ(host.origin().requests().size(), 4u);
  ASSERT_TRUE(wait_for_file(marker(), 5s));
}

TEST_F(UpdateInstallTest, ARedirectOffHttpsIsNotFollowed) {
  const std::string good = installer();
  // An origin without TLS that would serve the right, correctly signed bytes, so only the change
  // of scheme can make the install fail.
  testing::FakeOrigin plain;
  plain.on("/installer", [&](const net::ServerRequest&) { return FakeReply{200, {}, good}; });
  host.origin().on("/moved", [&](const net::ServerRequest&) {
    return FakeReply{302, {{"Location", plain.url() + "/installer"}}, ""};
  });
  host.serve_manifest(FakeUpdateHost::manifest("0.9.1", "0.9.1", host.origin().url() + "/moved",
                                               keys.sign_base64(good, "version:0.9.1")));
  auto answer = install_update(env);
  ASSERT_FALSE(answer.ok());
  // Only the start of the message is compared; the text inside the quotes is left open.
  EXPECT_TRUE(answer.error().starts_with("network error: `")) << answer.error();
  // The redirect was refused before any request went to the plain origin.
  EXPECT_EQ(plain.requests().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

// The whole hand-over in a process of its own: the installer waits for its
// starter to end, and the starter ends with exit code 0.
TEST_F(UpdateInstallTest, HandOverInAChildProcess) {
  // In this style the child starts the test program afresh and runs this test from the top up to
  // EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The re-run child finds the parent's folder by the parent's process id; its
  // data folder (the download the installer runs from) lives there too, as
  // the child's own temporary folder goes before it exits.
  auto shared_of = [](pid_t parent) {
    return std::filesystem::temp_directory_path() / ("pellix-handover-" + std::to_string(parent));
  };
  // The child comes through here too, but with its own process id, so it does not clear the
  // parent's folder.
  const auto shared = shared_of(::getpid());
  std::filesystem::remove_all(shared);
  std::filesystem::create_directories(shared);
  // The child leaves through _Exit, which runs no destructors, so it removes its temporary folder
  // by hand. Its exit code is 0 only if the answer was null and quit was asked for exactly once.
  EXPECT_EXIT(
      {
        const auto dir = shared_of(::getppid());
        env.data_dir = dir / "data";
        offer("0.9.1", "0.9.1", installer_script(dir / "installed", true), "version:0.9.1");
        std::error_code ec;
        env.program_path = std::filesystem::read_symlink("/proc/self/exe", ec);
        auto answer = install_update(env);
        const int code = answer.ok() && answer->is_null() && quits.size() == 1 ? 0 : 1;
        root.remove();
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
  // The child has already ended by now, but the script polls for that and writes the marker only
  // afterwards.
  ASSERT_TRUE(wait_for_file(shared / "installed", 60s));  // room for a busy machine
  std::error_code ec;
  // Parent and child run the same program file, so the path the child passed on equals the
  // parent's own.
  EXPECT_EQ(read_file(shared / "installed").value(), std::filesystem::read_symlink("/proc/self/exe", ec).string());
  // Only after the marker is there, since the installer runs from a folder inside this one.
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace pellix::shell::updater
