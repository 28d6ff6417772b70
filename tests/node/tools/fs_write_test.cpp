#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class FsWriteTest : public ShareFixture {
 protected:
  Json write_args(std::string path, Json extra) {
    Json a = at("work", std::move(path));
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  }
};

TEST_F(FsWriteTest, ContentChoices) {
  struct Case {
    const char* label;
    Json extra;
    std::string want;
  };
  const Case cases[] = {
      {"b64 wins over text", Json{{"b64", base64_encode("raw\x01")}, {"text", "ignored"}}, "raw\x01"},
      {"b64 ignores the encoding", Json{{"b64", base64_encode("中")}, {"encoding", "gb18030"}}, "中"},
      {"gb18030 encodes", Json{{"text", "中文"}, {"encoding", "gb18030"}}, "\xD6\xD0\xCE\xC4"},
      {"GB18030 in capitals is utf-8", Json{{"text", "中文"}, {"encoding", "GB18030"}}, "中文"},
      {"missing text writes an empty file", Json::object(), ""},
      {"text of another type is absent", Json{{"text", 42}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json r = ok("write", write_args("f.txt", c.extra));
    EXPECT_EQ(content(rw_ / "f.txt"), c.want);
    EXPECT_EQ(r["size"], c.want.size());
    EXPECT_EQ(r["mtime"], file_mtime_ms(rw_ / "f.txt"));
  }
}

TEST_F(FsWriteTest, Refusals) {
  fs::create_directories(rw_ / "dir");
  put(rw_ / "keep.txt", "old");
  struct Case {
    const char* label;
    Json args;
    std::string want;
  };
  const Case cases[] = {
      {"folder target", write_args("dir", Json{{"text", "x"}}), std::string(texts::kWriteIsFolder)},
      {"bad base64", write_args("keep.txt", Json{{"b64", "@@@"}}), std::string(texts::kBadBase64)},
      {"text over 512 KiB", write_args("keep.txt", Json{{"text", std::string(524289, 'x')}}),
       std::string(texts::kWriteTextTooLarge)},
      {"read-only share", Json{{"share", "docs"}, {"path", "x.txt"}, {"text", "x"}}, std::string(texts::kReadOnly)},
      {"missing parent", write_args("no/such/f.txt", Json{{"text", "x"}}),
       fill(texts::kWriteFailed, "No such file or directory (os error 2)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(err("write", c.args), c.want);
  }
  EXPECT_EQ(content(rw_ / "keep.txt"), "old");
  EXPECT_FALSE(fs::exists(rw_ / "no"));
  EXPECT_TRUE(ok("write", write_args("exact.txt", Json{{"text", std::string(524288, 'x')}})).is_object());
}

TEST_F(FsWriteTest, DecodedUploadLimit) {
  const std::string big(20971521, 'b');
  EXPECT_EQ(err("write", write_args("big.bin", Json{{"b64", base64_encode(big)}})), texts::kUploadTooLarge);
  EXPECT_EQ(ok("write", write_args("big.bin", Json{{"b64", base64_encode(big.substr(1))}}))["size"], 20971520);
}

TEST_F(FsWriteTest, ExpectedModificationTime) {
  put(rw_ / "f.txt", "old");
  struct Case {
    const char* label;
    std::string path;
    Json expect;
    std::string_view want;  // empty: the write passes
  };
  const Case cases[] = {
      {"a number is ignored", "f.txt", Json(12345), ""},
      {"letters", "f.txt", Json("abc"), texts::kBadMtime},
      {"empty", "f.txt", Json(""), texts::kBadMtime},
      {"lone sign", "f.txt", Json("-"), texts::kBadMtime},
      {"blank inside", "f.txt", Json(" 1"), texts::kBadMtime},
      {"overflow", "f.txt", Json("9223372036854775808"), texts::kBadMtime},
      {"stale", "f.txt", Json("1"), texts::kChangedOnDisk},
      {"+0 on a new file", "new.txt", Json("+0"), ""},
      {"most negative on a new file", "new2.txt", Json("-9223372036854775808"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = op("write", write_args(c.path, Json{{"text", "new"}, {"expect_mtime", c.expect}}));
    if (c.want.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.want);
    }
  }
  put(rw_ / "g.txt", "old");
  const std::string current = std::to_string(file_mtime_ms(rw_ / "g.txt"));
  EXPECT_TRUE(op("write", write_args("g.txt", Json{{"text", "new"}, {"expect_mtime", current}})).ok());
  EXPECT_EQ(content(rw_ / "g.txt"), "new");
}

TEST_F(FsWriteTest, ReplacementKeepsModeAndUnlinksHardLinks) {
  put(rw_ / "run.sh", "#!/bin/sh\n");
  fs::permissions(rw_ / "run.sh", fs::perms(0750));
  fs::create_hard_link(rw_ / "run.sh", outside_ / "twin.sh");
  ok("write", write_args("run.sh", Json{{"text", "echo new\n"}}));
  EXPECT_EQ(static_cast<unsigned>(fs::status(rw_ / "run.sh").permissions()) & 0777u, 0750u);
  EXPECT_EQ(content(rw_ / "run.sh"), "echo new\n");
  // The other name keeps the old bytes: a write never reaches outside the share through a hard link.
  EXPECT_EQ(content(outside_ / "twin.sh"), "#!/bin/sh\n");
  // No temp file is left beside it.
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator(rw_)) n += e.path().filename() != "run.sh";
  EXPECT_EQ(n, 0u);
}

TEST_F(FsWriteTest, UnwritableTargetIsRefusedAndKept) {
  put(rw_ / "locked.txt", "old");
  if (std::system(("chattr +i '" + (rw_ / "locked.txt").string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot make a file immutable here";
  }
  const std::string r = err("write", write_args("locked.txt", Json{{"text", "new"}}));
  (void)std::system(("chattr -i '" + (rw_ / "locked.txt").string() + "'").c_str());
  EXPECT_EQ(r, texts::kWriteRefused);
  EXPECT_EQ(content(rw_ / "locked.txt"), "old");
}

TEST_F(FsWriteTest, ThroughLinkInsideTheShare) {
  put(rw_ / "real.txt", "old");
  fs::create_symlink("real.txt", rw_ / "alias.txt");
  ok("write", write_args("alias.txt", Json{{"text", "new"}}));
  EXPECT_TRUE(fs::is_symlink(rw_ / "alias.txt"));
  EXPECT_EQ(content(rw_ / "real.txt"), "new");
}

TEST_F(FsWriteTest, DeviceTargetIsNotReplaced) {
  write_config({.mode = "full"});
  ASSERT_EQ(::mkfifo((outside_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(err("write", Json{{"path", (outside_ / "pipe").string()}, {"text", "x"}}).rfind("写失败: ", 0), 0u);
  EXPECT_TRUE(fs::is_fifo(outside_ / "pipe"));
}

}  // namespace
}  // namespace pellix::tools
