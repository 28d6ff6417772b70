#include "src/node/tools/share_path.hpp"

#include <gtest/gtest.h>

#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class SharePathTest : public ShareFixture {
 protected:
  Result<ResolvedPath> resolve(Json args, Access access = Access::kRead) {
    return resolve_share_path(args, *store_, access);
  }
  std::string refusal(Json args, Access access = Access::kRead) {
    auto r = resolve(std::move(args), access);
    EXPECT_FALSE(r.ok()) << r->target;
    return r.ok() ? std::string() : r.error();
  }
};

TEST_F(SharePathTest, SpellingsOfOneFile) {
  put(rw_ / "a" / "b" / "c.txt", "x");
  for (const char* path : {"a/b/c.txt", "a\\b\\c.txt", "/a/b/c.txt/", "  a/b/c.txt \t", "./a/./b//c.txt"}) {
    SCOPED_TRACE(path);
    auto r = resolve(Json{{"share", " work "}, {"path", path}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->target, rw_ / "a" / "b" / "c.txt");
    EXPECT_EQ(r->share_root, rw_);
  }
}

TEST_F(SharePathTest, RefusalsInDefaultMode) {
  put(rw_ / "a" / "f.txt", "x");
  put(outside_ / "secret.txt", "s");
  fs::create_directory_symlink(outside_, rw_ / "out_link");
  fs::create_symlink(outside_ / "secret.txt", rw_ / "secret_link.txt");
  fs::create_symlink(outside_ / "nothing-here", rw_ / "dangling");
  struct Case {
    const char* label;
    Json args;
    Access access;
    std::string_view want;
  };
  const Case cases[] = {
      {"name in other case", at("Work", "a/f.txt"), Access::kRead, texts::kNotAuthorised},
      {"unknown share", at("nope", "a/f.txt"), Access::kRead, texts::kNotAuthorised},
      {"missing share key", Json{{"path", "a/f.txt"}}, Access::kRead, texts::kNotAuthorised},
      {"dotdot ending inside", at("work", "a/../a/f.txt"), Access::kRead, texts::kNotAuthorised},
      {"dotdot climbing out", at("work", "../outside/secret.txt"), Access::kRead, texts::kNotAuthorised},
      {"drive path", at("work", "C:/Windows"), Access::kRead, texts::kBadPath},
      {"network path", at("work", "//server/share/x"), Access::kRead, texts::kBadPath},
      {"network path with backslashes", at("work", "\\\\server\\share\\x"), Access::kRead, texts::kBadPath},
      {"drive path on unknown share", at("nope", "C:/x"), Access::kRead, texts::kBadPath},
      {"NUL inside", at("work", std::string("a/f.txt\0.png", 12)), Access::kRead, texts::kBadPath},
      {"folder link out of the share", at("work", "out_link/secret.txt"), Access::kRead, texts::kNotAuthorised},
      {"file link out of the share", at("work", "secret_link.txt"), Access::kRead, texts::kNotAuthorised},
      {"write through a folder link out", at("work", "out_link/new.txt"), Access::kWrite, texts::kNotAuthorised},
      {"missing file", at("work", "a/none.txt"), Access::kRead, texts::kFileGone},
      {"dangling link read", at("work", "dangling"), Access::kRead, texts::kFileGone},
      {"dangling link as new target", at("work", "dangling"), Access::kWrite, texts::kNotAuthorised},
      {"dangling link as a missing level", at("work", "dangling/sub/f.txt"), Access::kWrite, texts::kNotAuthorised},
      {"read-only share", at("docs", "x.txt"), Access::kWrite, texts::kReadOnly},
      {"read-only share root", at("docs", ""), Access::kWrite, texts::kReadOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal(c.args, c.access), c.want);
  }
}

TEST_F(SharePathTest, ShareRootItself) {
  fs::create_directory_symlink(rw_, rw_ / "self");
  for (const char* path : {"", ".", "./.", "/", "self"}) {
    SCOPED_TRACE(path);
    auto r = resolve(at("work", path), Access::kWrite);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_share_root());
  }
  fs::remove(rw_ / "self");
  fs::remove(rw_);
  EXPECT_EQ(refusal(at("work", "")), texts::kShareGone);
  EXPECT_EQ(refusal(at("work", "a.txt")), texts::kShareGone);
}

TEST_F(SharePathTest, ShareThatIsAFileIsGone) {
  fs::remove(ro_);
  put(ro_, "not a folder");
  EXPECT_EQ(refusal(at("docs", ".")), texts::kShareGone);
}

TEST_F(SharePathTest, NewTargetsAndReadOnlyReads) {
  auto r = resolve(at("work", "new/sub/f.txt"), Access::kWrite);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->target, rw_ / "new" / "sub" / "f.txt");
  put(ro_ / "r.txt", "x");
  EXPECT_TRUE(resolve(at("docs", "r.txt")).ok());
  // A link inside the share to a folder inside it resolves to the real place.
  fs::create_directories(rw_ / "real");
  fs::create_directory_symlink(rw_ / "real", rw_ / "alias");
  r = resolve(at("work", "alias/new.txt"), Access::kWrite);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->target, rw_ / "real" / "new.txt");
}

TEST_F(SharePathTest, NoSharesOrNoConfiguration) {
  write_config({.with_shares = false});
  EXPECT_EQ(refusal(at("work", "a.txt")), texts::kNoShares);
  EXPECT_EQ(refusal(at("work", "C:/x")), texts::kBadPath);  // the path kind is decided first
  fs::remove(config_path_);
  EXPECT_EQ(refusal(at("work", "a.txt")), texts::kNoShares);
}

TEST_F(SharePathTest, FullControlTakesAbsolutePaths) {
  put(outside_ / "secret.txt", "s");
  write_config({.mode = "full"});
  auto r = resolve(Json{{"path", (outside_ / "secret.txt").string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->target, outside_ / "secret.txt");
  EXPECT_FALSE(r->share_root);
  r = resolve(Json{{"path", (outside_ / "new" / "f.txt").string() + "/"}}, Access::kWrite);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->target, outside_ / "new" / "f.txt");
  EXPECT_TRUE(resolve(Json{{"path", "/"}}).ok());
  // Relative paths stay inside their share; ".." and drive paths stay refused.
  EXPECT_EQ(refusal(at("work", "nope.txt")), texts::kFileGone);
  EXPECT_EQ(refusal(Json{{"path", (outside_ / ".." / "outside").string()}}), texts::kNotAuthorised);
  EXPECT_EQ(refusal(Json{{"path", "C:/Windows"}}), texts::kBadPath);
  // Back to default mode: the same absolute path is share-relative again.
  write_config({});
  EXPECT_EQ(refusal(Json{{"share", "work"}, {"path", (outside_ / "secret.txt").string()}}), texts::kFileGone);
}

TEST_F(SharePathTest, OddArgumentsDoNotCrash) {
  for (const Json& args : {Json(nullptr), Json(3), Json::array(), Json{{"share", 5}, {"path", Json::array()}},
                           Json{{"share", "work"}, {"path", std::string("a\0b", 3)}},
                           Json{{"share", "work"}, {"path", std::string(5000, 'x')}}}) {
    SCOPED_TRACE(dump_json(args));
    (void)resolve(args);
    (void)resolve(args, Access::kWrite);
  }
}

}  // namespace
}  // namespace pellix::tools
