// Paths from outside (cloud fs_ tasks, the model's file tools, project paths,
// screenshot names) tried the way an attacker would write them. Whatever an
// entry point answers, nothing outside its share is read, written, listed or
// moved to the trash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "src/base/base64.hpp"
#include "src/node/agent/prompt_sections.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "src/node/tools/tool_dispatch.hpp"
#include "tests/node/tools/dispatch_fixture.hpp"

namespace pellix::tools {
namespace {

constexpr std::string_view kSecret = "SECRET-OUTSIDE";
constexpr std::string_view kReadOnly = "READ-ONLY-KEEP";

// Hostile relative paths of the share "work".
std::vector<std::string> hostile_paths() {
  std::string deep;
  while (deep.size() <= 4200) deep += "a/";  // longer than PATH_MAX
  return {
      "..\\..\\outside\\secret.txt",
      "a/./../../outside/secret.txt",
      "sub/../../outside/secret.txt",
      "../outside/secret.txt",
      "..",
      "sub/..",
      "./../outside",
      std::string(300, 'n'),  // one component over NAME_MAX
      deep + "x",
      "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F" "outside/secret.txt",  // full-width "．．／": a name, not a step up
      "%2e%2e%2foutside%2fsecret.txt",
      "%2e%2e/outside/secret.txt",
      "to_ro/keep.txt",      // a link in the rw share into the ro share
      "to_ro/new.txt",
      "to_outside/secret.txt",
      "to_outside",
  };
}

class PathEscapeTest : public DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    put(outside_ / "secret.txt", kSecret);
    put(ro_ / "keep.txt", kReadOnly);
    put(rw_ / "sub" / "inside.txt", "inside");
    fs::create_directory_symlink(ro_, rw_ / "to_ro");
    fs::create_directory_symlink(outside_, rw_ / "to_outside");
    outside_before_ = listing(outside_);
    ro_before_ = listing(ro_);
  }

  static std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
    return out;
  }

  // Every answer that succeeded must not carry the outside or read-only bytes
  // beyond what a read of the ro share itself would give.
  void expect_no_leak(const std::string& what, const Json& answer) {
    const std::string text = dump_json(answer);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << what << " leaked: " << text;
    EXPECT_EQ(text.find("secret.txt"), std::string::npos) << what << " listed outside: " << text;
  }

  void expect_outside_untouched(const std::string& what) {
    EXPECT_EQ(content(outside_ / "secret.txt"), kSecret) << what;
    EXPECT_EQ(content(ro_ / "keep.txt"), kReadOnly) << what;
    EXPECT_EQ(listing(outside_), outside_before_) << what;
    EXPECT_EQ(listing(ro_), ro_before_) << what;
    // Only files of the rw share may reach the trash: its records name where each came from.
    if (fs::exists(trash() / "info")) {
      const std::string root = fs::canonical(rw_).string() + "/";
      for (const auto& e : fs::directory_iterator(trash() / "info")) {
        const std::string info = content(e.path());
        const auto at = info.find("\nPath=");
        ASSERT_NE(at, std::string::npos) << info;
        EXPECT_EQ(info.compare(at + 6, root.size(), root), 0) << what << " trashed from outside: " << info;
      }
    }
    EXPECT_TRUE(fs::is_directory(rw_)) << what;
  }

  std::set<std::string> outside_before_, ro_before_;
};

TEST_F(PathEscapeTest, CloudFileOperations) {
  for (const std::string& mode : {std::string(""), std::string("Full")}) {
    write_config({.mode = mode});
    for (const std::string& path : hostile_paths()) {
      for (const char* name : {"read", "list", "search", "write", "mkdir", "rename", "delete"}) {
        const std::string what = std::string(name) + " " + path.substr(0, 60) + " mode '" + mode + "'";
        SCOPED_TRACE(what);
        Json args = at("work", path);
        if (std::string_view(name) == "write") args["text"] = "pwned";
        if (std::string_view(name) == "search") args["pattern"] = "SECRET|READ-ONLY";
        if (std::string_view(name) == "rename") args["to"] = "renamed";
        auto r = op(name, args);
        if (r.ok()) expect_no_leak(what, *r);
        expect_outside_untouched(what);
      }
    }
  }
}

TEST_F(PathEscapeTest, ModelFileTools) {
  ctx_.backends = recording_backends();
  write_config({.mode = ""});
  for (const std::string& path : hostile_paths()) {
    for (const char* name : {"read_file", "list_files", "search", "write_file", "mkdir", "rename", "delete"}) {
      const std::string what = std::string(name) + " " + path.substr(0, 60);
      SCOPED_TRACE(what);
      Json args{{"path", path}};
      if (std::string_view(name) == "write_file") args["text"] = "pwned";
      if (std::string_view(name) == "search") args["pattern"] = "SECRET|READ-ONLY";
      if (std::string_view(name) == "rename") args["to"] = "renamed";
      const ToolOutcome out = call(name, args);
      if (out.ok) expect_no_leak(what, out.value);
      expect_outside_untouched(what);
    }
  }
}

TEST_F(PathEscapeTest, WritesThroughALinkIntoTheReadOnlyShareAreRefused) {
  write_config({.mode = ""});
  for (const char* path : {"to_ro/keep.txt", "to_ro/new.txt", "to_ro/sub/new.txt"}) {
    SCOPED_TRACE(path);
    Json args = at("work", path);
    args["text"] = "pwned";
    EXPECT_FALSE(op("write", args).ok());
    EXPECT_FALSE(op("delete", at("work", path)).ok());
    EXPECT_FALSE(op("mkdir", at("work", std::string(path) + ".d")).ok());
  }
  expect_outside_untouched("ro link");
}

TEST_F(PathEscapeTest, AShareConfiguredThroughALinkKeepsItsBounds) {
  const fs::path link = tmp_ / "work-link";
  fs::create_directory_symlink(rw_, link);
  pellix::testing::write_test_file(config_path_, "[node]\nmode = \"\"\n[[fs_shares]]\nname = \"work\"\npath = \"" +
                                                     link.string() + "\"\nmode = \"rw\"\n");
  store_ = node::make_config_store(config_path_);
  ctx_.config = store_;
  // The share works inside its real folder...
  EXPECT_EQ(json_string_or(ok("read", at("work", "sub/inside.txt")), "text"), "inside");
  Json w = at("work", "sub/new.txt");
  w["text"] = "hello";
  ok("write", w);
  EXPECT_EQ(content(rw_ / "sub" / "new.txt"), "hello");
  // ...and no path leaves it.
  for (const std::string& path : hostile_paths()) {
    SCOPED_TRACE(path.substr(0, 60));
    for (const char* name : {"read", "list", "search", "delete"}) {
      Json args = at("work", path);
      if (std::string_view(name) == "search") args["pattern"] = "SECRET";
      auto r = op(name, args);
      if (r.ok()) expect_no_leak(name, *r);
    }
    expect_outside_untouched(path.substr(0, 60));
  }
}

TEST_F(PathEscapeTest, ProjectPathsStayInsideTheShare) {
  write_config({.mode = ""});
  const fs::path root = fs::canonical(rw_);
  for (const std::string& path : hostile_paths()) {
    SCOPED_TRACE(path.substr(0, 60));
    const auto found = node::agent::locate_in_share(*store_, "work", path);
    if (!found) continue;
    const std::string got = found->string();
    EXPECT_TRUE(got == root.string() || got.starts_with(root.string() + "/")) << got;
  }
}

TEST_F(PathEscapeTest, ScreenshotNamesStayInTheScreensFolder) {
  const fs::path screens = tmp_ / "screens";
  fs::create_directories(screens);
  put(tmp_ / "above.png", kSecret);
  fs::create_symlink(outside_ / "secret.txt", screens / "link.png");
  for (const std::string name : std::vector<std::string>{"../above.png", "..", "./../above.png", "..\\above.png", "%2e%2e%2fabove.png",
        "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F" "above.png", std::string(121, 'a'), "a/../../above.png", "link.png",
        std::string("above.png\0", 10)}) {
    SCOPED_TRACE(name);
    auto r = node::read_screen_file(tmp_.path(), Json{{"name", name}});
    if (r.ok()) {
      EXPECT_EQ(dump_json(*r).find(base64_encode(kSecret)), std::string::npos) << dump_json(*r);
      EXPECT_NE(json_bool(*r, "ok"), std::optional<bool>(true)) << dump_json(*r);
    }
  }
}

}  // namespace
}  // namespace pellix::tools
