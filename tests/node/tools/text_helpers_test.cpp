// Small text helpers of the file tools: path spellings, name classes, globs, encodings.
#include <gtest/gtest.h>

#include "src/node/tools/file_kind.hpp"
#include "src/node/tools/glob_match.hpp"
#include "src/node/tools/path_text.hpp"
#include "src/node/tools/text_codec.hpp"

namespace pellix::tools {
namespace {

TEST(NormalizeSlashes, Spellings) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"  a\\b\\c.txt\\ ", "a/b/c.txt"}, {"/a/b/", "a/b"},     {".", ""},   {" . ", ""},
                        {"./a", "./a"},                   {"//server/x", "server/x"}, {"", ""}, {"\\", ""},
                        {"C:\\x\\", "C:/x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_slashes(c.in), c.out);
  }
}

TEST(AgentCallPath, AbsoluteOnlyInFullControl) {
  EXPECT_EQ(agent_call_path("/etc/hosts/", true), "/etc/hosts");
  EXPECT_EQ(agent_call_path("/etc/hosts/", false), "etc/hosts");
  EXPECT_EQ(agent_call_path(" \\ ", true), "/");
  EXPECT_EQ(agent_call_path("a\\b", true), "a/b");
  EXPECT_EQ(agent_call_path(".", true), "");
}

TEST(CleanSharePath, Kinds) {
  struct Case {
    const char* in;
    bool full;
    PathKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"/a/b/", false, PathKind::kRelative, "a/b"},  {"/a/b/", true, PathKind::kAbsolute, "/a/b"},
      {"//", true, PathKind::kAbsolute, "/"},       {"C:", true, PathKind::kForeign, "C:"},
      {"c:/x", false, PathKind::kForeign, "c:/x"},  {"\\\\srv\\s", false, PathKind::kForeign, "//srv/s"},
      {"a:b.txt", false, PathKind::kForeign, "a:b.txt"}, {" x ", false, PathKind::kRelative, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const CleanPath p = clean_share_path(c.in, c.full);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.text, c.text);
  }
}

TEST(FileKind, Extensions) {
  EXPECT_EQ(file_extension("photo.PNG"), "png");
  EXPECT_EQ(file_extension(".gitignore"), "");
  EXPECT_EQ(file_extension("a.tar.gz"), "gz");
  EXPECT_EQ(file_extension("trailing."), "");
  EXPECT_EQ(classify_file_name("trailing.").cls, FileClass::kText);
  EXPECT_EQ(classify_file_name("x.properties").cls, FileClass::kText);
  EXPECT_EQ(classify_file_name("x.WEBP").mime, "image/webp");
  EXPECT_EQ(classify_file_name("x.docx").cls, FileClass::kOther);
}

TEST(GlobMatch, Table) {
  struct Case {
    const char* glob;
    const char* name;
    bool match;
  };
  const Case cases[] = {{"*.rs", "main.rs", true},   {"*.rs", "MAIN.RS", false}, {"*.rs", "main.rsx", false},
                        {"?.rs", "a.rs", true},      {"?.rs", "ab.rs", false},   {"*", "", true},
                        {"a*b*c", "axxbyyc", true},  {"a*b*c", "axxbyy", false}, {"??", "中", false},
                        {"???", "中", true},         {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.glob) + " vs " + c.name);
    EXPECT_EQ(glob_match(c.glob, c.name), c.match);
  }
}

TEST(TextCodec, Gb18030RoundTrip) {
  const std::string text = "中文 ok 😀 €";
  const auto bytes = encode_gb18030(text);
  ASSERT_TRUE(bytes);
  EXPECT_NE(*bytes, text);
  EXPECT_EQ(decode_non_utf8_text(*bytes), text);
  EXPECT_FALSE(encode_gb18030("\xFF"));
  EXPECT_FALSE(decode_non_utf8_text(std::string("\xFF\xFE\x00\xD8", 4)));  // lone surrogate
  EXPECT_EQ(decode_non_utf8_text(std::string("\xFF\xFE", 2)), "");
}

}  // namespace
}  // namespace pellix::tools
