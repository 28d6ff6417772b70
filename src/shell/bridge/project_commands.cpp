#include "src/shell/bridge/project_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/base/os_error.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/prompt_sections.hpp"
#include "src/node/agent/texts.hpp"
#include "src/node/config.hpp"
#include "src/node/node_log.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/texts.hpp"
#include "src/platform/job.hpp"
#include "src/platform/paths.hpp"
#include "src/shell/bridge/artifact_checks.hpp"
#include "src/shell/bridge/texts.hpp"

namespace pellix::shell::bridge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArtifactsFolder = "pellix-artifacts";
constexpr std::size_t kMaxProfilesBytes = 16u << 20;

Result<fs::path> project_folder(const NodeUiState& state, const std::string& share, const std::string& path) {
  auto found = node::agent::locate_in_share(*state.store, share, path);
  if (!found) return fail(std::string(texts::kProjectNotFound));
  std::error_code ec;
  if (!fs::is_directory(*found, ec)) return fail(std::string(texts::kProjectGone));
  return *found;
}

fs::path profiles_file(const NodeUiState& state) { return state.node_dir / node::agent::texts::kVerifyProfilesFile; }

// The file's root; a missing or unreadable file is the empty object.
Result<Json> read_profiles_root(const NodeUiState& state) {
  auto text = read_file(profiles_file(state), kMaxProfilesBytes);
  if (!text) return Json::object();
  auto root = parse_json(*text);
  if (!root) return fail(pellix::fill(texts::kProfilesUnparsable, root.error()));
  return std::move(*root);
}

// A real folder (no link) of this user; `make_private` takes others' access away.
Status check_own_folder(const fs::path& dir, bool make_private) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(std::string(texts::kNotOwnFolder));
  if (make_private && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

Result<fs::path> artifacts_dir() {
  PELLIX_TRY(fs::path cache, platform::xdg_cache_home());
  const fs::path app_dir = cache / platform::kAppIdentifier;
  const fs::path dir = app_dir / kArtifactsFolder;
  PELLIX_TRY_VOID(make_dirs(dir, 0700));
  PELLIX_TRY_VOID(check_own_folder(app_dir, false));
  PELLIX_TRY_VOID(check_own_folder(dir, true));
  return dir;
}

Result<Json> open_project_dir(const NodeUiState& state, const std::string& share, const std::string& path) {
  PELLIX_TRY(fs::path folder, project_folder(state, share, path));
  platform::ChildCommand cmd;
  cmd.program = "xdg-open";
  cmd.args = {folder.string()};
  cmd.capture_stdout = false;
  cmd.capture_stderr = false;
  auto child = platform::spawn_in_job(cmd);
  if (!child) return fail(pellix::fill(texts::kFileManagerFailed, child.error()));
  // The file manager outlives the call; its job ends with this program.
  platform::keep_job_until_exit(std::move(child->job));
  node::node_log(pellix::fill(texts::kOpenedProjectLog, share, path));
  return Json{{"ok", true}};
}

Result<Json> land_check(const NodeUiState& state, const std::string& share, const std::string& path,
                        node::agent::GitTimings timings) {
  PELLIX_TRY(fs::path folder, project_folder(state, share, path));
  boost::asio::io_context io;
  auto probe = boost::asio::co_spawn(io, node::agent::probe_git_worktree(folder, timings), boost::asio::use_future);
  io.run();
  const exec::GitState git = probe.get();
  return Json{{"ok", true},
              {"repo", git.is_repo},
              {"landed", git.is_repo && git.problems.empty()},
              {"dirty", git.is_repo ? git.dirty : 0},
              {"gaps", git.problems}};
}

Result<Json> read_screen_image(const NodeUiState& state, const std::string& name) {
  auto got = node::read_screen_file(state.node_dir, Json{{"name", name}});
  if (!got && got.error() == node::core_texts::kBadScreenName) return fail(got.error());
  if (!got || !json_string(*got, "b64")) return fail(std::string(texts::kScreenGone));
  return Json(pellix::fill(texts::kPngDataUrl, *json_string(*got, "b64")));
}

Result<Json> open_artifact(const FileOpener& open, const std::string& name, const std::string& b64) {
  const std::string file_name = artifact_file_name(name);
  if (!artifact_name_ok(file_name)) return fail(std::string(texts::kArtifactNameBad));
  // What comes from the cloud or an agent is shown, never run.
  if (runs_by_extension(file_name)) return fail(pellix::fill(texts::kArtifactWouldRun, file_name));
  auto content = base64_decode(utf8::trim(b64));
  if (!content) return fail(std::string(texts::kArtifactUndecodable));
  if (content->empty()) return fail(std::string(texts::kArtifactEmpty));
  if (runs_by_content(*content)) return fail(pellix::fill(texts::kArtifactWouldRun, file_name));

  auto dir = artifacts_dir();
  if (!dir) return fail(pellix::fill(texts::kArtifactDirFailed, dir.error()));
  const fs::path file = *dir / file_name;
  AtomicWriteOptions opts;
  opts.mode = 0600;
  opts.force_mode = true;
  opts.follow_symlink = false;
  if (Status st = write_file_atomic(file, *content, opts); !st) return fail(pellix::fill(texts::kArtifactWriteFailed, st.error()));
  if (!open) return fail(pellix::fill(texts::kArtifactOpenFailed, "no desktop"));
  if (Status st = open(file); !st) return fail(pellix::fill(texts::kArtifactOpenFailed, st.error()));
  return Json(nullptr);
}

Result<Json> verify_profiles(const NodeUiState& state) {
  PELLIX_TRY(Json root, read_profiles_root(state));
  Json profiles = Json::object();
  if (root.is_object()) {
    for (const auto& [key, entry] : root.items()) {
      if (key.empty() || key.back() != '/' || key.find('/') != key.size() - 1) continue;
      Json one = Json::object();
      for (const char* tier : {"fast", "build", "test"}) {
        one[tier] = entry.is_object() ? json_string_or(entry, tier) : "";
      }
      profiles[key.substr(0, key.size() - 1)] = std::move(one);
    }
  }
  return Json{{"profiles", std::move(profiles)}};
}

Result<Json> verify_profile_set(const NodeUiState& state, const std::string& share, const std::string& tier,
                                const std::string& mode, const std::string& cmd) {
  if (tier != "fast" && tier != "build" && tier != "test") return fail(std::string(texts::kBadTier));
  if (mode != "auto" && mode != "off" && mode != "custom") return fail(std::string(texts::kBadVerifyMode));
  if (mode == "custom") {
    if (utf8::trim(cmd).empty()) return fail(std::string(texts::kCustomNeedsCmd));
    if (cmd.find('\n') != std::string::npos) return fail(std::string(texts::kCmdOneLine));
  }
  bool known = false;
  for (const auto& s : node::load_config_or_default(*state.store)) known = known || s.name == share;
  if (!known) return fail(std::string(texts::kShareNotFound));

  PELLIX_TRY(Json root, read_profiles_root(state));
  const std::string key = share + "/";
  if (mode == "auto") {
    if (root.is_object() && root.contains(key) && root[key].is_object()) {
      root[key].erase(tier);
      if (root[key].empty()) root.erase(key);
    }
  } else {
    // Nothing in a hand-broken file would carry the setting: say so instead of answering ok.
    if (!root.is_object()) return fail(std::string(texts::kProfileRootNotObject));
    auto entry = root.find(key);
    if (entry == root.end()) entry = root.emplace(key, Json::object()).first;
    if (!entry->is_object()) return fail(std::string(texts::kProfileEntryNotObject));
    (*entry)[tier] = mode == "off" ? std::string("off") : std::string(utf8::trim(cmd));
  }
  // The runner reads the file at any time: it sees the old or the new one whole.
  const std::string bytes = root.dump(2, ' ', false, Json::error_handler_t::replace);
  if (Status st = write_file_atomic(profiles_file(state), bytes); !st) {
    return fail(pellix::fill(texts::kProfilesWriteFailed, st.error()));
  }
  node::node_log(pellix::fill(texts::kProfileLog, share, tier, mode));
  PELLIX_TRY_VOID(verify_profiles(state));
  return Json{{"ok", true}};
}

}  // namespace pellix::shell::bridge
