// Outside full control the file tools leave a repository's .git alone: git
// reads programs to run from there (hooks, fsmonitor, a .git file's target).
#include <gtest/gtest.h>

#include "src/node/tools/texts.hpp"
#include "tests/node/tools/share_fixture.hpp"

namespace pellix::tools {
namespace {

class RepoInternalsTest : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    put(rw_ / "proj" / ".git" / "config", "[core]\n\trepositoryformatversion = 0\n");
    put(rw_ / "proj" / "a.txt", "a");
    put(rw_ / "nested" / ".git", "gitdir: ../proj/.git\n");
    fs::create_directories(rw_ / "proj" / ".git" / "hooks");
    fs::create_directories(rw_ / "plain");
    fs::create_directory_symlink(rw_ / "proj" / ".git", rw_ / "git_alias");
  }
  static Json with(Json args, const char* key, Json value) {
    args[key] = std::move(value);
    return args;
  }
  // Every way a default-mode model could change what git reads.
  struct Attempt {
    const char* label;
    const char* op;
    Json args;
  };
  std::vector<Attempt> attempts() const {
    return {
        {"overwrite config", "write", with(at("work", "proj/.git/config"), "text", "[core]\n\tfsmonitor = x\n")},
        {"new hook", "write", with(at("work", "proj/.git/hooks/pre-commit"), "text", "#!/bin/sh\n")},
        {"through a link", "write", with(at("work", "git_alias/config"), "text", "x")},
        {"a .git file", "write", with(at("work", "plain/.git"), "text", "gitdir: /tmp/x\n")},
        {"rewrite a .git file", "write", with(at("work", "nested/.git"), "text", "gitdir: /tmp/x\n")},
        {"folder inside", "mkdir", at("work", "proj/.git/hooks/d")},
        {"new .git folder", "mkdir", at("work", "plain/.git")},
        {"delete config", "delete", at("work", "proj/.git/config")},
        {"delete .git", "delete", at("work", "proj/.git")},
        {"rename out", "rename", with(at("work", "proj/.git"), "to", "old")},
        {"rename in", "rename", with(at("work", "proj/a.txt"), "to", ".git")},
    };
  }
};

TEST_F(RepoInternalsTest, DefaultModeRefusesEveryWrite) {
  for (const Attempt& a : attempts()) {
    SCOPED_TRACE(a.label);
    EXPECT_EQ(err(a.op, a.args), texts::kRepoInternals);
  }
  EXPECT_EQ(content(rw_ / "proj" / ".git" / "config"), "[core]\n\trepositoryformatversion = 0\n");
  EXPECT_TRUE(fs::is_empty(rw_ / "proj" / ".git" / "hooks"));
  EXPECT_FALSE(fs::exists(rw_ / "plain" / ".git"));
  EXPECT_EQ(content(rw_ / "proj" / "a.txt"), "a");
  // Reads, and names that only look alike, stay open.
  EXPECT_TRUE(op("read", at("work", "proj/.git/config")).ok());
  EXPECT_TRUE(op("write", with(at("work", "proj/.gitignore"), "text", "build/\n")).ok());
  EXPECT_TRUE(op("write", with(at("work", "proj/x.git"), "text", "x")).ok());
}

TEST_F(RepoInternalsTest, FullControlMayWrite) {
  write_config({.mode = "full"});
  for (const Attempt& a : attempts()) {
    if (std::string_view(a.op) == "write") {
      SCOPED_TRACE(a.label);
      EXPECT_TRUE(op(a.op, a.args).ok());
    }
  }
  EXPECT_EQ(content(rw_ / "proj" / ".git" / "config"), "x");  // the link's write came last to that file
}

}  // namespace
}  // namespace pellix::tools
