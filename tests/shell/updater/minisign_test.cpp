/*
 * Checks the signature code against the real minisign program and against signatures made with
 * keys of the test. A public key and a signature each enter as base64 of the whole file text.
 * open() takes both, the data follows through update(), and finish() gives the verdict. The
 * two-way test runs minisign through a shell, so the program has to be installed.
 */
#include "src/shell/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "src/app/identity.hpp"
#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "tests/support/desktop_harness.hpp"
#include "tests/support/minisign_keys.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::shell::updater {
namespace {

using testing::MinisignKeys;

// Feeds the data in two halves, so a verdict that held only for a single update() would show up.
// An open() failure comes back as the Status.
Status verify(const MinisignPublicKey& key, const std::string& sig_b64, std::string_view data) {
  PELLIX_TRY(MinisignVerifier v, MinisignVerifier::open(key, sig_b64));
  v.update(data.substr(0, data.size() / 2));
  v.update(data.substr(data.size() / 2));
  return v.finish();
}

// Our format and Debian's minisign agree both ways.
TEST(Minisign, DebiansMinisignAgreesBothWays) {
  testing::TempDir dir;
  const std::string data = "#!/bin/sh\necho installer\n" + std::string(100000, 'x');
  ASSERT_TRUE(write_file_atomic(dir / "installer", data).ok());
  const std::string in = "cd '" + dir.path().string() + "' && ";

  // Theirs verifies here.
  testing::run_output(in + "minisign -G -W -p pub -s sec >/dev/null 2>&1");
  // The trusted comment set with -t is what signed_version() has to read back below.
  testing::run_output(in + "minisign -S -s sec -m installer -x installer.sig -t 'version:0.9.1' >/dev/null 2>&1");
  auto pub_file = read_file(dir / "pub");
  auto sig_file = read_file(dir / "installer.sig");
  // The output of both commands is thrown away, so a failed minisign shows up here as a missing
  // file.
  ASSERT_TRUE(pub_file.ok() && sig_file.ok()) << "minisign did not make its files";
  auto theirs = parse_minisign_public_key_base64(base64_encode(*pub_file));
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  auto opened = MinisignVerifier::open(*theirs, base64_encode(*sig_file));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->signed_version(), "0.9.1");
  EXPECT_TRUE(verify(*theirs, base64_encode(*sig_file), data).ok());
  EXPECT_FALSE(verify(*theirs, base64_encode(*sig_file), data + "x").ok());

  // Ours passes minisign -V, and a byte changed does not.
  const MinisignKeys keys = MinisignKeys::make();
  ASSERT_TRUE(write_file_atomic(dir / "ours.pub", keys.public_key_file()).ok());
  ASSERT_TRUE(write_file_atomic(dir / "installer.minisig", keys.sign(data, {.trusted_comment = "version:0.9.1"})).ok());
  // The shell prints ok only when minisign exits with 0, so empty output means the file was
  // refused.
  const std::string check = in + "minisign -V -q -p ours.pub -m installer -x installer.minisig >/dev/null 2>&1 && echo ok";
  EXPECT_EQ(testing::run_output(check), "ok\n");
  ASSERT_TRUE(write_file_atomic(dir / "installer", data + "x").ok());
  EXPECT_EQ(testing::run_output(check), "");
}

TEST(Minisign, VersionFieldOfTheTrustedComment) {
  const MinisignKeys keys = MinisignKeys::make();
  auto key = parse_minisign_public_key_base64(keys.public_key_base64()).value();
  // Fields are split at tabs and the name must open its field: in file:pellix-version:0.9.1 the
  // text sits inside another field and gives no version.
  struct Case {
    const char* comment;
    std::optional<std::string> want;
  } cases[] = {{"version:0.9.1", "0.9.1"},
               {"timestamp:1767225600\tfile:pellix\tversion:0.9.1", "0.9.1"},
               {"timestamp:1767225600\tfile:pellix-version:0.9.1", std::nullopt},
               {"timestamp:1767225600\tfile:pellix", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto v = MinisignVerifier::open(key, keys.sign_base64("data", c.comment));
    // A signature without a version still opens; it is install_update that refuses it later.
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->signed_version(), c.want);
  }
}

TEST(Minisign, BadPublicKeysAreRefused) {
  const MinisignKeys keys = MinisignKeys::make();
  const std::string good = keys.public_key_file();
  // In turn: nothing, no base64, no second line, a key line cut short, and 42 bytes of 'E', which
  // is the right length but lacks the "Ed" algorithm mark.
  for (const std::string& text : {std::string(), std::string("not base64!"), base64_encode("one line\n"),
                                  base64_encode(good.substr(0, good.size() - 5) + "\n"),
                                  base64_encode("untrusted comment: x\n" + base64_encode(std::string(42, 'E')) + "\n")}) {
    SCOPED_TRACE(text.substr(0, 40));
    auto k = parse_minisign_public_key_base64(text);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error(), "the updater public key is not valid");
  }
  EXPECT_TRUE(parse_minisign_public_key_base64(keys.public_key_base64()).ok());
  // The key the program is built with is one the updater can use.
  EXPECT_TRUE(parse_minisign_public_key_base64(app::updater_pubkey()).ok());
}

}  // namespace
}  // namespace pellix::shell::updater
