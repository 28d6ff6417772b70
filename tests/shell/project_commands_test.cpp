// The project-folder commands through the bridge, with real git repositories,
// stand-in programs on PATH and the test's own cache folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "src/base/base64.hpp"
#include "src/node/agent/acceptance_checks.hpp"
#include "tests/shell/bridge_fixture.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::shell::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_test_file;

// Replaces the file's mode with owner read, write and execute. The mode is set after the write
// because the file has to exist first, and without the execute bit a PATH lookup could not run the
// script.
void write_program(const fs::path& file, std::string_view script) {
  write_test_file(file, script);
  fs::permissions(file, fs::perms::owner_all);
}

class ProjectCommandsTest : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    fs::create_directories(share_ / "proj");
    fs::create_directories(bin_);
    write_test_file(share_ / "notes.txt", "x");
    // The path goes into a quoted TOML string unescaped, so the test folder's path must hold no
    // quote or backslash.
    write_config("[[fs_shares]]\nname = \"Docs\"\npath = \"" + share_.string() + "\"\nmode = \"rw\"\n");
  }
  // Runs a shell command in `dir` with a fixed identity; true on exit 0.
  static bool sh(const fs::path& dir, const std::string& cmd) {
    const std::string line = "cd '" + dir.string() + "' && GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
                             "GIT_COMMITTER_EMAIL=t@t " + cmd + " >/dev/null 2>&1";
    // `std::system` gives 0 only when the shell ran and exited 0. In a command joined with `&&`
    // one failing step makes the whole call false.
    return std::system(line.c_str()) == 0;
  }
  // Leaves one commit on `main` and a clean tree. Needs a real git on PATH, so call it before a
  // test changes PATH. A failed assertion here returns from this helper only; the calling test is
  // marked failed but runs on.
  void make_repo(const fs::path& dir) {
    ASSERT_TRUE(sh(dir, "git init -q -b main . && echo a > a.txt && git add a.txt && git commit -q -m one"));
  }
  // Only names the folder, it does not create it. That lets a test plant something at this path
  // before the first `open_artifact` call.
  fs::path artifacts() const { return dir_ / "cache" / "com.orvane.pellix" / "pellix-artifacts"; }

  // Both initialisers read `dir_` of the base class, which C++ constructs before these members.
  fs::path share_ = dir_ / "share";
  fs::path bin_ = dir_ / "bin";
};

// Walks one folder through four states in order: no repository, a clean commit, one untracked
// file, no git program. Each step builds on the one before, so they cannot be reordered.
TEST_F(ProjectCommandsTest, LandCheckAnswers) {
  auto outside = call("land_check", {{"share", "Docs"}, {"path", "proj"}});
  ASSERT_TRUE(outside.ok()) << outside.error();
  // No repository is a normal answer, not an error: `landed` is false while `dirty` is 0 and
  // `gaps` is empty, so `landed` has to be read together with `repo`. Comparing the whole object
  // also fails on an extra key.
  EXPECT_EQ(*outside, (Json{{"ok", true}, {"repo", false}, {"landed", false}, {"dirty", 0}, {"gaps", Json::array()}}));

  make_repo(share_ / "proj");
  auto clean = call("land_check", {{"share", "Docs"}, {"path", "proj"}});
  ASSERT_TRUE(clean.ok());
  EXPECT_EQ(*clean, (Json{{"ok", true}, {"repo", true}, {"landed", true}, {"dirty", 0}, {"gaps", Json::array()}}));

  // A file git does not track yet counts as one dirty entry and yields one gap. The call below
  // also shows that a trailing slash names the same folder.
  write_test_file(share_ / "proj" / "b.txt", "b");
  auto dirty = call("land_check", {{"share", "Docs"}, {"path", "proj/"}});
  ASSERT_TRUE(dirty.ok());
  EXPECT_EQ((*dirty)["landed"], false);
  EXPECT_EQ((*dirty)["dirty"], 1);
  EXPECT_EQ((*dirty)["gaps"].size(), 1u);

  env_.set("PATH", bin_.string());  // no git at all
  auto no_git = call("land_check", {{"share", "Docs"}, {"path", "proj"}});
  ASSERT_TRUE(no_git.ok());
  // The folder still counts as a repository when git cannot be run. The state is then unknown, so
  // `landed` is false and the single gap names git as the cause.
  EXPECT_EQ((*no_git)["repo"], true);
  EXPECT_EQ((*no_git)["landed"], false);
  ASSERT_EQ((*no_git)["gaps"].size(), 1u);
  EXPECT_NE((*no_git)["gaps"][0].get<std::string>().find("git"), std::string::npos);
}

// Holds both commands to the same refusals for a path that is no usable folder inside the share.
TEST_F(ProjectCommandsTest, ProjectPathEdgeLines) {
  // Shadows the desktop's own opener, so a path accepted by mistake starts no file manager; the
  // system folders stay on PATH behind it.
  write_program(bin_ / "xdg-open", "#!/bin/sh\nexit 0\n");
  env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  struct Case {
    const char* path;
    const char* error;
  };
  // An existing file gets its own text, while a missing folder and an escape share another. The
  // escapes lead to folders that do exist: from `<dir>/share`, `proj/../..` resolves to `<dir>`
  // and `../..` to its parent. Being outside the share is therefore what refuses them.
  const Case cases[] = {
      {"notes.txt", "项目目录不在了"},
      {"missing", "没找到这个项目目录（授权目录里没有它）"},
      {"../..", "没找到这个项目目录（授权目录里没有它）"},
      {"proj/../..", "没找到这个项目目录（授权目录里没有它）"},
  };
  for (const char* command : {"open_project_dir", "land_check"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      EXPECT_EQ(error_of(command, {{"share", "Docs"}, {"path", c.path}}), c.error);
    }
    // Share names match by exact case: `docs` does not find `Docs`.
    EXPECT_EQ(error_of(command, {{"share", "docs"}, {"path", "proj"}}), "没找到这个项目目录（授权目录里没有它）");
  }
}

TEST_F(ProjectCommandsTest, StateAnswersWhileSlowLandChecksWait) {
  make_repo(share_ / "proj");
  // The full path is needed: with `bin_` first on PATH, a plain `git` in the script would find the
  // script again and never reach the real program.
  const std::string git = "/usr/bin/git";
  write_program(bin_ / "git", "#!/bin/sh\nwhile [ ! -e '" + (dir_ / "release").string() +
                                  "' ]; do sleep 0.02; done\nexec " + git + " \"$@\"\n");
  env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  auto first = start("land_check", {{"share", "Docs"}, {"path", "proj"}});
  auto second = start("land_check", {{"share", "Docs"}, {"path", "proj"}});
  // `release` is written only after this loop, so a command queued behind the land checks could
  // not answer here.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(call("get_state").ok());
    EXPECT_EQ(*call("browser_state", {{"sid", "s"}}), (Json{{"live", false}}));
  }
  // A zero wait only polls. A timeout proves both checks were still pending while the loop got its
  // answers; without it the test would also pass if they had finished early.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  write_test_file(dir_ / "release", "");
  for (auto* f : {&first, &second}) {
    // Checked before `get()`, which would otherwise block without limit on a check that never
    // ends.
    ASSERT_EQ(f->wait_for(20s), std::future_status::ready);
    auto r = f->get();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["landed"], true);
  }
}

// Covers three things about a successful open: the opener gets one argument, that argument is the
// folder with links resolved, and the log keeps the path as it was sent.
TEST_F(ProjectCommandsTest, OpenProjectDirHandsOverTheCanonicalFolder) {
  const fs::path record = dir_ / "opened.txt";
  // `printf` repeats its format for each argument, so the record is the argument count and then
  // every argument, each closed by `|`. One folder gives `1|<folder>|`, and a path split in two
  // would show as `2|`.
  write_program(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record.string() + "'\n");
  env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  // The share is now granted through a link, so the path handed over differs from the configured
  // one unless links are resolved.
  fs::create_directory_symlink(share_, dir_ / "via-link");
  write_config("[[fs_shares]]\nname = \"Docs\"\npath = \"" + (dir_ / "via-link").string() + "\"\nmode = \"rw\"\n");
  EXPECT_EQ(*call("open_project_dir", {{"share", "Docs"}, {"path", "proj/"}}), (Json{{"ok", true}}));
  EXPECT_EQ(last_log_line(), "打开产物目录: Docs/proj/");
  std::string got;
  // The program may still be running when the command answers, so this polls for up to 500 × 10 ms
  // = 5 s. It waits for content, not for the file, because the shell creates the file empty before
  // `printf` writes.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    got = read_file(record).value_or("");
    if (got.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(got, "1|" + fs::canonical(share_ / "proj").string() + "|");

  // This folder is never created here, so no `xdg-open` can be found.
  env_.set("PATH", (dir_ / "empty").string());
  const std::string err = error_of("open_project_dir", {{"share", "Docs"}, {"path", "proj"}});
  // `rfind` with position 0 is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(err.rfind("文件管理器开不了: ", 0), 0u) << err;
}

// Separates names refused by form from a well-formed name whose file is missing. `../s-1.png` has
// no file behind it either, yet gets the bad-name text, so the form is judged before the disk.
// `a..png` shows that two dots in a row are refused even inside a name.
TEST_F(ProjectCommandsTest, ReadScreenImageNames) {
  fs::create_directories(dir_ / "screens");
  write_test_file(dir_ / "screens" / "s-1.png", "PNGDATA");
  struct Case {
    std::string name;
    std::string answer;  // an error text, or the data URL
  };
  const Case cases[] = {
      {"s-1.png", "data:image/png;base64," + base64_encode("PNGDATA")},
      {"a..png", "截图名不对"},
      {std::string(121, 'a'), "截图名不对"},
      {"a b.png", "截图名不对"},
      {"../s-1.png", "截图名不对"},
      {"", "截图名不对"},
      {"gone.png", "截图不在了（重启清档后历史截图不可回看）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("read_screen_image", {{"name", c.name}});
    // One column serves both outcomes: a wrong refusal or a wrong success puts the other kind of
    // text here and fails.
    EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error(), c.answer);
  }
}

// Follows a name from the page to the file on disk. Folder parts are cut at `/` and at `\`, so
// `sub\report.pdf` is written as `report.pdf` and `dir/` leaves nothing to use. Device names are
// refused in any case and with any extension shown, but only as a whole: `con.txt` fails and
// `con10.txt` passes. Control characters fail as one byte or as a two-byte UTF-8 sequence.
TEST_F(ProjectCommandsTest, OpenArtifactNames) {
  struct Case {
    std::string name;
    std::string written;  // file name written, or the refusal text
  };
  const Case cases[] = {
      {"reports/con.txt", "文件名不对，开不了"},
      {"con10.txt", "con10.txt"},
      {"COM0.log", "COM0.log"},
      {"lpt9.md", "文件名不对，开不了"},
      {"sub\\report.pdf", "report.pdf"},
      {"dir/", "文件名不对，开不了"},
      {"..", "文件名不对，开不了"},
      {"a\x7f.txt", "文件名不对，开不了"},
      {"a\xC2\x85.txt", "文件名不对，开不了"},
      {std::string(121, 'x'), "文件名不对，开不了"},
      {"报告.pdf", "报告.pdf"},
  };
  const std::string b64 = base64_encode("%PDF-1.4 hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture collects opened paths across calls; without this the size check below would
    // count earlier cases.
    opened_.clear();
    // Blanks around the base64 text must be tolerated, hence the added space and newline.
    auto r = call("open_artifact", {{"name", c.name}, {"b64", " " + b64 + "\n"}});
    // The expected text also guards this branch: if a good name is refused, its error is compared
    // with a file name and fails.
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.written);
      EXPECT_TRUE(opened_.empty());
      continue;
    }
    EXPECT_EQ(*r, Json(nullptr));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], artifacts() / c.written);
    EXPECT_EQ(read_file(opened_[0]).value_or(""), "%PDF-1.4 hello");
    struct stat st {};
    ASSERT_EQ(::stat(opened_[0].c_str(), &st), 0);
    // Only the owner may read or write the file, and the folder below is closed to others as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat dir_st {};
  ASSERT_EQ(::stat(artifacts().c_str(), &dir_st), 0);
  EXPECT_EQ(dir_st.st_mode & 0777, 0700u);

  // Three characters without padding are rejected, not completed, while text that is only blanks
  // counts as an empty file and gets its own message.
  EXPECT_EQ(error_of("open_artifact", {{"name", "a.txt"}, {"b64", "aGk"}}), "文件内容解不开");
  EXPECT_EQ(error_of("open_artifact", {{"name", "a.txt"}, {"b64", "  "}}), "这个文件是空的");
  // A second file of the same name replaces the first; no numbered copy is made.
  ASSERT_TRUE(call("open_artifact", {{"name", "same.txt"}, {"b64", base64_encode("one")}}).ok());
  ASSERT_TRUE(call("open_artifact", {{"name", "same.txt"}, {"b64", base64_encode("two")}}).ok());
  EXPECT_EQ(read_file(artifacts() / "same.txt").value_or(""), "two");
  open_result_ = fail("no handler");
  EXPECT_EQ(error_of("open_artifact", {{"name", "x.txt"}, {"b64", base64_encode("x")}}), "系统打不开这个文件: no handler");
}

// Refusal works on two grounds. The first seven cases fail by extension, in any letter case and
// judged by the last one, so `a.pdf.jar` counts as `jar`. The other four carry a harmless name and
// fail by content; the desktop entry is found even after a comment and an empty line.
TEST_F(ProjectCommandsTest, WhatWouldRunReachesNeitherOpenerNorDisk) {
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"run.sh", "echo hi"},
      {"x.DESKTOP", "plain"},
      {"setup.tar.Exe", "plain"},
      {"tool.AppImage", "plain"},
      {"a.pdf.jar", "plain"},
      {"macro.xlsm", "plain"},
      {"pkg.deb", "plain"},
      {"notes.txt", "\x7f" "ELF\x02\x01"},
      {"notes.txt", "MZ\x90\x00"},
      {"notes.txt", "#!/bin/sh\nrm -rf ~\n"},
      {"notes.txt", "# made by a task\n\n[Desktop Entry]\nExec=sh -c x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.content.substr(0, 4));
    EXPECT_EQ(error_of("open_artifact", {{"name", c.name}, {"b64", base64_encode(c.content)}}),
              "这类文件打开就会运行，不替你打开: " + c.name);
  }
  EXPECT_TRUE(opened_.empty());
  // Either state is accepted: the folder may be missing or present, as long as nothing was written
  // into it. This has to come before the call below, which does write a file.
  EXPECT_TRUE(!fs::exists(artifacts()) || fs::is_empty(artifacts()));
  // Text that merely mentions such things opens.
  EXPECT_TRUE(call("open_artifact", {{"name", "readme.md"}, {"b64", base64_encode("run #!/bin/sh [Desktop Entry]")}}).ok());
}

// First puts a link where the artifact folder belongs, then a real folder with a link where the
// file belongs. The first is refused, the second repaired.
TEST_F(ProjectCommandsTest, APlantedLinkIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  // Only the parent is made, as the link itself has to take the place of the folder.
  fs::create_directories(artifacts().parent_path());
  fs::create_directory_symlink(elsewhere, artifacts());
  EXPECT_EQ(error_of("open_artifact", {{"name", "a.txt"}, {"b64", base64_encode("x")}}),
            "临时目录建不了: 不是本用户自己的目录");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(opened_.empty());

  // A real folder opened up to others is made private again; a link in place
  // of the file is replaced, its target left alone.
  fs::remove(artifacts());
  // The `remove` before this deletes the link and not the folder it points to, so `elsewhere` is
  // still there for the second half.
  fs::create_directory(artifacts());
  fs::permissions(artifacts(), fs::perms::all);
  write_test_file(elsewhere / "target.txt", "keep");
  fs::create_symlink(elsewhere / "target.txt", artifacts() / "a.txt");
  ASSERT_TRUE(call("open_artifact", {{"name", "a.txt"}, {"b64", base64_encode("new")}}).ok());
  EXPECT_EQ(read_file(elsewhere / "target.txt").value_or(""), "keep");
  // Reading `new` back would also succeed through a link; this check and the untouched target show
  // that the link itself was replaced.
  EXPECT_FALSE(fs::is_symlink(artifacts() / "a.txt"));
  EXPECT_EQ(read_file(artifacts() / "a.txt").value_or(""), "new");
  EXPECT_EQ(fs::status(artifacts()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// One long sequence on a single profile file, where each step starts from the text the previous
// one left. It covers writing, clearing, refusals, hand-edited content and files that cannot be
// used.
TEST_F(ProjectCommandsTest, ProfileSequence) {
  const fs::path file = dir_ / "verify-profiles.json";
  EXPECT_EQ(*call("verify_profiles"), (Json{{"profiles", Json::object()}}));
  ASSERT_TRUE(call("verify_profile_set", {{"share", "Docs"}, {"tier", "build"}, {"mode", "off"}, {"cmd", ""}}).ok());
  // The stored key is share, slash and project path, so the share itself is `Docs/`. The page gets
  // it back as `Docs`, with unset tiers filled in as empty strings.
  EXPECT_EQ(read_file(file).value_or(""), "{\n  \"Docs/\": {\n    \"build\": \"off\"\n  }\n}");
  EXPECT_EQ(last_log_line(), "验收档案更新: Docs/build → off");
  EXPECT_EQ(*call("verify_profiles"),
            (Json{{"profiles", {{"Docs", {{"fast", ""}, {"build", "off"}, {"test", ""}}}}}}));
  // `auto` is stored as absence: the tier goes, and the share's entry, now empty, goes with it.
  ASSERT_TRUE(call("verify_profile_set", {{"share", "Docs"}, {"tier", "build"}, {"mode", "auto"}, {"cmd", ""}}).ok());
  EXPECT_EQ(read_file(file).value_or(""), "{}");

  struct Case {
    Json args;
    const char* error;
  };
  // Each row has one fault. A command of blanks counts as missing, and a line break is refused
  // even at the very end.
  const Case refusals[] = {
      {{{"share", "Docs"}, {"tier", "lint"}, {"mode", "off"}, {"cmd", ""}}, "验收层不对"},
      {{{"share", "Docs"}, {"tier", "test"}, {"mode", "Off"}, {"cmd", ""}}, "验收方式不对"},
      {{{"share", "Docs"}, {"tier", "test"}, {"mode", "custom"}, {"cmd", " \t"}}, "选了自定义命令就要把命令写上"},
      {{{"share", "Docs"}, {"tier", "test"}, {"mode", "custom"}, {"cmd", "make check\n"}}, "命令要写成一行"},
      {{{"share", "docs"}, {"tier", "test"}, {"mode", "off"}, {"cmd", ""}}, "没找到这个授权目录"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(dump_json(c.args));
    EXPECT_EQ(error_of("verify_profile_set", c.args), c.error);
    EXPECT_EQ(read_file(file).value_or(""), "{}");
  }

  // Hand-edited input is read leniently: the number under `fast` and the string under `Code/` show
  // as unset. The subfolder key `Docs/src` and the slashless `Docs` are left out. `Code` is listed
  // although no such share is configured yet, so the list follows the file.
  write_test_file(file, R"({"Docs/":{"fast":1,"test":"npm t"},"Docs/src":{"fast":"x"},"Docs":{"fast":"y"},"Code/":"off"})");
  EXPECT_EQ(*call("verify_profiles"), (Json{{"profiles",
                                             {{"Docs", {{"fast", ""}, {"build", ""}, {"test", "npm t"}}},
                                              {"Code", {{"fast", ""}, {"build", ""}, {"test", ""}}}}}}));
  // `Code` has to be a share now, or the next call would be refused for the unknown share before
  // the file's content matters.
  write_config("[[fs_shares]]\nname = \"Docs\"\npath = \"" + share_.string() + "\"\nmode = \"rw\"\n"
               "[[fs_shares]]\nname = \"Code\"\npath = \"" + share_.string() + "\"\nmode = \"rw\"\n");
  const std::string hand_written = read_file(file).value_or("");
  EXPECT_EQ(error_of("verify_profile_set", {{"share", "Code"}, {"tier", "fast"}, {"mode", "off"}, {"cmd", ""}}),
            "验收档案里这个目录的段落不是对象（手编坏了？）");
  EXPECT_EQ(read_file(file).value_or(""), hand_written);

  for (const char* root : {"[1,2]", "\"text\""}) {
    SCOPED_TRACE(root);
    write_test_file(file, root);
    for (const char* mode : {"off", "custom"}) {
      EXPECT_EQ(error_of("verify_profile_set", {{"share", "Docs"}, {"tier", "fast"}, {"mode", mode}, {"cmd", "x"}}),
                "验收档案文件最外层不是对象（手编坏了？）");
      EXPECT_EQ(read_file(file).value_or(""), root);
    }
    // Clearing a tier succeeds even on such a file, unlike the two modes above that have to store
    // a value.
    EXPECT_TRUE(call("verify_profile_set", {{"share", "Docs"}, {"tier", "fast"}, {"mode", "auto"}, {"cmd", ""}}).ok());
  }
  write_test_file(file, "{broken");
  EXPECT_EQ(error_of("verify_profiles"), "验收档案文件解析不了（手编坏了？）: invalid JSON");
  EXPECT_EQ(error_of("verify_profile_set", {{"share", "Docs"}, {"tier", "fast"}, {"mode", "off"}, {"cmd", ""}}),
            "验收档案文件解析不了（手编坏了？）: invalid JSON");
  // An unreadable file is reported and left as it is, so a slip in a hand edit does not cost the
  // user the rest of the profile.
  EXPECT_EQ(read_file(file).value_or(""), "{broken");
}

// What the page sets is what the runner's checks use for a default-mode task on the share.
TEST_F(ProjectCommandsTest, AProfileSetHereIsTheRunnersProfile) {
  // The blanks around the command are dropped on the way: the runner sees `make check`.
  ASSERT_TRUE(
      call("verify_profile_set", {{"share", "Docs"}, {"tier", "test"}, {"mode", "custom"}, {"cmd", "  make check  "}})
          .ok());
  ASSERT_TRUE(call("verify_profile_set", {{"share", "Docs"}, {"tier", "build"}, {"mode", "off"}, {"cmd", ""}}).ok());
  node::agent::ChecksRequest req;
  req.project_dir = share_;
  req.node_dir = dir_.path();
  req.share = "Docs";
  // An empty project path selects the entry of the share itself, the one the two calls above
  // wrote.
  req.project_path = "";
  req.full_control = [] { return false; };
  auto profile = node::agent::checks_profile(req);
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->test, "make check");
  // A tier that is switched off comes back without a value, while a custom one carries its
  // command.
  EXPECT_FALSE(profile->build.has_value());
}

}  // namespace
}  // namespace pellix::shell::bridge
