#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/base/base64.hpp"
#include "src/base/text_template.hpp"
#include "src/node/tools/file_time.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class FsReadTest : public ShareFixture {
 protected:
  // A file of exactly n bytes without writing them (sparse).
  void sized(const fs::path& p, std::uintmax_t n) {
    put(p, "");
    fs::resize_file(p, n);
  }
};

TEST_F(FsReadTest, UnknownOperationNames) {
  for (const char* name : {"READ", "", "fs_read", "read "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(err(name, at("work", "")), fill(texts::kUnknownFsOp, name));
  }
}

TEST_F(FsReadTest, ClassByExtension) {
  put(rw_ / "photo.PNG", "\x89PNG");
  put(rw_ / "pic.jpeg", "j");
  put(rw_ / "Makefile", "all:\n");
  put(rw_ / ".gitignore", "build/\n");
  put(rw_ / "data.bin", std::string("\x00\x01", 2));
  put(rw_ / "archive.tar.GZ", "z");
  struct Case {
    const char* name;
    const char* kind;
    const char* mime;  // nullptr: no mime key
  };
  const Case cases[] = {{"photo.PNG", "image", "image/png"},        {"pic.jpeg", "image", "image/jpeg"},
                        {"Makefile", "text", nullptr},              {".gitignore", "text", nullptr},
                        {"data.bin", "binary", "application/octet-stream"},
                        {"archive.tar.GZ", "binary", "application/octet-stream"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = ok("read", at("work", c.name));
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r.contains("mime"), c.mime != nullptr);
    if (c.mime) {
      EXPECT_EQ(r["mime"], c.mime);
      EXPECT_EQ(base64_decode(r["b64"].get<std::string>()).value(), content(rw_ / c.name));
      EXPECT_EQ(r["size"], fs::file_size(rw_ / c.name));
    } else {
      EXPECT_FALSE(r.contains("size"));
      EXPECT_EQ(r["encoding"], "utf-8");
    }
    EXPECT_EQ(r["mtime"], file_mtime_ms(rw_ / c.name));
  }
}

TEST_F(FsReadTest, SizeLimits) {
  put(rw_ / "at.txt", std::string(524288, 'a'));
  EXPECT_EQ(ok("read", at("work", "at.txt"))["text"].get<std::string>().size(), 524288u);
  sized(rw_ / "over.txt", 524289);
  EXPECT_EQ(err("read", at("work", "over.txt")), texts::kTextTooLarge);
  sized(rw_ / "over.png", 20971521);
  EXPECT_EQ(err("read", at("work", "over.png")), texts::kImageTooLarge);
  sized(rw_ / "over.zip", 20971521);
  EXPECT_EQ(err("read", at("work", "over.zip")), texts::kOtherTooLarge);
  sized(rw_ / "at.zip", 20971520);
  EXPECT_EQ(ok("read", at("work", "at.zip"))["size"], 20971520);
}

TEST_F(FsReadTest, Encodings) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;      // empty with `refused`
    const char* encoding;
    bool refused = false;
  };
  const Case cases[] = {
      {"utf-8 keeps its byte-order mark", "\xEF\xBB\xBF" "中文", "\xEF\xBB\xBF" "中文", "utf-8"},
      {"gbk bytes", "\xD6\xD0\xCE\xC4 ok", "中文 ok", "gb18030"},
      {"utf-16le with mark", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "中文", "gb18030"},
      {"utf-16be with mark", std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), "中文", "gb18030"},
      {"utf-8 mark then broken bytes", "\xEF\xBB\xBF\xFF", "", nullptr, true},
      {"not decodable", "\xFF\xFF\xFF", "", nullptr, true},
      {"utf-16 cut in half", std::string("\xFF\xFE\x2D", 3), "", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put(rw_ / "t.txt", c.bytes);
    if (c.refused) {
      EXPECT_EQ(err("read", at("work", "t.txt")), texts::kNotText);
      continue;
    }
    const Json r = ok("read", at("work", "t.txt"));
    EXPECT_EQ(r["text"], c.text);
    EXPECT_EQ(r["encoding"], c.encoding);
  }
}

TEST_F(FsReadTest, WhatIsNoFile) {
  fs::create_directories(rw_ / "sub");
  EXPECT_EQ(err("read", at("work", "sub")), texts::kReadIsFolder);
  EXPECT_EQ(err("read", at("work", "")), texts::kReadIsFolder);
  // A link to a device leaves the share; in full control a device is no regular file.
  fs::create_symlink("/dev/zero", rw_ / "zero.txt");
  EXPECT_EQ(err("read", at("work", "zero.txt")), texts::kNotAuthorised);
  ASSERT_EQ(::mkfifo((rw_ / "pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(err("read", at("work", "pipe.txt")), texts::kFileGone);  // and never blocks
  write_config({.mode = "full"});
  EXPECT_EQ(err("read", Json{{"path", "/dev/zero"}}), texts::kFileGone);
  EXPECT_EQ(err("read", Json{{"path", (rw_ / "pipe.txt").string()}}), texts::kFileGone);
}

}  // namespace
}  // namespace pellix::tools
