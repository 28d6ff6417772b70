// Temp shares for the file tools: a read-write share "work", a read-only share
// "docs", a folder "outside" that no share covers, a home-node.toml naming
// them and XDG_DATA_HOME (the trash) inside the temp tree.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "src/base/json.hpp"
#include "src/node/config.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::tools {

namespace fs = std::filesystem;

struct ConfigShape {
  std::string mode;            // node.mode
  bool browser_tasks = false;
  bool with_shares = true;
};

class ShareFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    rw_ = tmp_ / "rw";
    ro_ = tmp_ / "ro";
    outside_ = tmp_ / "outside";
    for (const auto& d : {rw_, ro_, outside_}) fs::create_directories(d);
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
    config_path_ = tmp_ / "home-node.toml";
    write_config({});
    store_ = node::make_config_store(config_path_);
  }

  // Rewrites the file with a fresh modification time, so the store's cache sees the change.
  void write_config(const ConfigShape& shape) {
    std::string text = "[node]\nmode = \"" + shape.mode + "\"\nbrowser_tasks = " +
                       (shape.browser_tasks ? "true" : "false") + "\n";
    if (shape.with_shares) {
      text += "[[fs_shares]]\nname = \"work\"\npath = \"" + rw_.string() + "\"\nmode = \"rw\"\n";
      text += "[[fs_shares]]\nname = \"docs\"\npath = \"" + ro_.string() + "\"\nmode = \"ro\"\n";
    }
    pellix::testing::write_test_file(config_path_, text);
    static long tick = 1000000000;
    const struct timespec t = {tick++, 0};
    const struct timespec times[2] = {t, t};
    ::utimensat(AT_FDCWD, config_path_.c_str(), times, 0);
  }

  void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    pellix::testing::write_test_file(p, bytes);
  }
  std::string content(const fs::path& p) { return read_file(p).value_or(std::string("<missing>")); }

  Result<Json> op(std::string_view name, Json args) { return handle_fs_op(*store_, name, args); }
  Json ok(std::string_view name, Json args) {
    auto r = op(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? *r : Json();
  }
  std::string err(std::string_view name, Json args) {
    auto r = op(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " succeeded: " << (r.ok() ? dump_json(*r) : "");
    return r.ok() ? std::string() : r.error();
  }
  static Json at(std::string share, std::string path) { return Json{{"share", share}, {"path", path}}; }

  fs::path trash() const { return tmp_ / "data" / "Trash"; }

  pellix::testing::TempDir tmp_;
  pellix::testing::ScopedEnv env_;
  fs::path rw_, ro_, outside_, config_path_;
  std::shared_ptr<node::ConfigStore> store_;
};

}  // namespace pellix::tools
