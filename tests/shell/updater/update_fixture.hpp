// What the check and install tests share: a fake update host over TLS, keys
// of this test, an app at 0.8.5, scaled timings, recorded notifications and
// the lines of update.log without their time field.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/base/files.hpp"
#include "src/shell/pending_update.hpp"
#include "src/shell/updater/update_env.hpp"
#include "tests/platform/scoped_env.hpp"
#include "tests/support/fake_update_host.hpp"
#include "tests/support/minisign_keys.hpp"
#include "tests/support/recorder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pki.hpp"

namespace pellix::shell::updater {

// Tests change env, host or vars after SetUp() and then call the updater with env. The notify and
// quit callbacks hold this, so env must not be used after the fixture is gone.
class UpdateFixture : public ::testing::Test {
 protected:
  using Shown = std::pair<std::string, std::string>;

  void SetUp() override {
    // Both spellings are cleared, so proxy settings of the machine cannot reach the tests; a test
    // that wants a proxy sets it itself.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                          "all_proxy", "ALL_PROXY"}) {
      vars.set(v, std::nullopt);
    }
    // The pending version belongs to the process, not to env, and would carry over from the test
    // before.
    pending_update_set(std::nullopt);
    env.settings.endpoint = host.endpoint();
    env.settings.pubkey = keys.public_key_base64();
    env.settings.app_version = "0.8.5";
    env.settings.ca_file = testing::TestPki::get().ca_file;
    env.timings.check_limit = std::chrono::milliseconds(1500);
    env.timings.request_limit = std::chrono::milliseconds(1000);
    env.timings.install_limit = std::chrono::milliseconds(3000);
    env.data_dir = root / "data";
    env.program_path = root / "pellix";
    // A fixed clock: log_lines() strips exactly this number, so the two must change together.
    env.now = [] { return std::int64_t{1767225600}; };
    env.notify = [this](std::string title, std::string body) { shown.add({std::move(title), std::move(body)}); };
    env.quit = [this] { quits.add(true); };
  }

  // update.log without the "[unix N] " fields.
  std::vector<std::string> log_lines() const {
    // A missing update.log reads as empty text and gives no lines.
    std::vector<std::string> out;
    const std::string text = read_file(env.data_dir / "update.log").value_or("");
    std::size_t at = 0;
    while (at < text.size()) {
      const auto nl = text.find('\n', at);
      std::string line = text.substr(at, nl - at);
      const std::string prefix = "[unix 1767225600] ";
      // A line without the expected time field keeps its text behind a "?", so a comparison fails
      // instead of hiding it.
      out.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : "?" + line);
      // A last line without a newline is still taken, and then the loop ends.
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }

  // A manifest whose entry offers `installer`, signed with `comment`.
  void offer(const std::string& top, const std::string& platform, const std::string& installer,
             const std::string& comment) {
    // The signature always fits the installer; tests that need a bad one build the manifest
    // themselves. An empty platform gives an entry the precheck cannot use.
    host.serve_manifest(testing::FakeUpdateHost::manifest(top, platform, host.installer_url(),
                                                          keys.sign_base64(installer, comment)));
    host.serve_installer(testing::FakeReply{200, {}, installer});
  }

  testing::ScopedEnv vars;
  testing::TempDir root{"pellix-update-"};
  testing::FakeUpdateHost host;
  testing::MinisignKeys keys = testing::MinisignKeys::make();
  UpdateEnv env;
  testing::Recorder<Shown> shown;
  testing::Recorder<bool> quits;
};

}  // namespace pellix::shell::updater
