// The file search over a generated tree of 20,000 files, beside `grep -rn`
// and `rg` (ripgrep) of the same pattern over the same tree.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "src/node/config.hpp"
#include "src/node/tools/fs_ops.hpp"
#include "src/node/tools/tree_walk.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr const char* kPattern = "needle_[0-9]+";

// Writes its files once and keeps them for the whole run. The config file lies in root, beside
// share rather than inside it, so the searches don't read it.
struct Tree {
  fs::path root;
  fs::path share;
  std::shared_ptr<pellix::node::ConfigStore> store;

  Tree() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not a
    // temporary's c_str().
    std::string tmpl = (fs::temp_directory_path() / "pellix-search-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    share = root / "share";
    std::string line_block;
    for (int i = 0; i < 40; ++i) line_block += "    let value_" + std::to_string(i) + " = compute(input, " + std::to_string(i) + ");\n";
    for (int d = 0; d < kFolders; ++d) {
      const fs::path dir = share / ("mod" + std::to_string(d)) / "src";
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream out(dir / ("file" + std::to_string(f) + ".rs"));
        out << "fn main() {\n" << line_block;
        // d * 100 never changes the remainder by 100, so the test holds just for f == 0. That
        // gives one matching line per folder, "needle_0", and 200 in the whole tree.
        if ((d * kFilesPerFolder + f) % 100 == 0) out << "    // needle_" << f << "\n";
        out << "}\n";
      }
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store is made from its path.
    std::ofstream(root / "home-node.toml") << "[[fs_shares]]\nname = \"bench\"\npath = \"" << share.string()
                                           << "\"\nmode = \"ro\"\n";
    store = pellix::node::make_config_store(root / "home-node.toml");
  }
  ~Tree() { fs::remove_all(root); }
};

Tree& tree() {
  // Built on the first call and shared by the benchmarks after it. Each benchmark calls tree()
  // ahead of its loop, so writing the files is not timed.
  static Tree t;
  return t;
}

void BM_FileSearch(benchmark::State& state) {
  auto& t = tree();
  const pellix::Json args = {{"share", "bench"}, {"path", ""}, {"pattern", kPattern}};
  std::size_t hits = 0;
  for (auto _ : state) {
    auto r = pellix::tools::handle_fs_op(*t.store, "search", args);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    // Keeps the count of the last iteration; a failed search reports 0.
    hits = r.ok() ? (*r)["lines"].size() : 0;
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["files"] = kFolders * kFilesPerFolder;
}
// Wall-clock time, because CPU time of the benchmark thread would leave out work done on other
// threads.
BENCHMARK(BM_FileSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The candidate walk alone, the part of the search that stays in order.
void BM_TreeWalk(benchmark::State& state) {
  auto& t = tree();
  for (auto _ : state) {
    pellix::tools::TreeWalk walk;
    walk.check_sizes = false;  // as the search walks: each file is checked when opened
    pellix::tools::walk_share_tree(t.share, 0, walk);
    benchmark::DoNotOptimize(walk.files.data());
  }
}
BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond);

void BM_GrepRecursive(benchmark::State& state) {
  auto& t = tree();
  // -E makes the + a repetition, and the single quotes keep the shell from expanding the brackets.
  const std::string cmd = "grep -rnE '" + std::string(kPattern) + "' '" + t.share.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) == -1) state.SkipWithError("grep did not start");
  }
}
BENCHMARK(BM_GrepRecursive)->Unit(benchmark::kMillisecond);

void BM_Ripgrep(benchmark::State& state) {
  auto& t = tree();
  // No config file and no ignore files: the same files as the other two.
  const std::string cmd = "rg --no-config -uu -n '" + std::string(kPattern) + "' '" + t.share.string() + "' > /dev/null";
  for (auto _ : state) {
    const int rc = std::system(cmd.c_str());
    // The shell exits with 127 when it can't find the command. The status rg gives for no match is
    // not treated as an error.
    if (rc == -1 || WEXITSTATUS(rc) == 127) state.SkipWithError("rg did not start");
  }
}
BENCHMARK(BM_Ripgrep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
