#include "src/node/agent/verify_profiles.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "exec-core/src/checks.hpp"
#include "src/base/files.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/texts.hpp"

namespace pellix::node::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 11> kMarkers = {
    "package.json",  "tsconfig.json",    "Cargo.toml",      "go.mod",
    "pyproject.toml", "build.gradle",    "build.gradle.kts", "settings.gradle",
    "settings.gradle.kts", "gradlew.bat", "gradlew"};

// Marker files are small; a huge one is not a marker worth reading whole.
constexpr std::size_t kMarkerMaxBytes = 16 * 1024 * 1024;

void apply(std::optional<std::string>& command, const Json& stored, const char* name) {
  const Json* v = json_member(stored, name);
  if (!v || !v->is_string()) return;
  const std::string& text = v->get_ref<const std::string&>();
  if (text == texts::kProfileOff) {
    command.reset();
    return;
  }
  const std::string_view trimmed = utf8::trim(text);
  if (!trimmed.empty()) command = std::string(trimmed);
}

}  // namespace

std::optional<exec::VerifyProfile> detect_project_markers(const fs::path& project_dir) {
  std::vector<exec::MarkerFile> found;
  for (std::string_view name : kMarkers) {
    const fs::path p = project_dir / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    Result<std::string> text = read_file(p, kMarkerMaxBytes);
    if (!text.ok() || !utf8::is_valid(*text)) continue;
    found.push_back(exec::MarkerFile{std::string(name), std::move(text).value()});
  }
  return exec::detect_build_chain(found, exec::HostOs::Linux);
}

Json load_verify_profile(const fs::path& node_dir, const std::string& share, const std::string& path) {
  Result<std::string> text = read_file(node_dir / texts::kVerifyProfilesFile, kMarkerMaxBytes);
  if (!text.ok()) return nullptr;
  Result<Json> root = parse_json(*text);
  if (!root.ok() || !root->is_object()) return nullptr;
  const Json* member = json_member(*root, share + "/" + path);
  return member ? *member : Json(nullptr);
}

exec::VerifyProfile parse_verify_profile(const exec::VerifyProfile& detected, const Json& stored) {
  exec::VerifyProfile p = detected;
  apply(p.fast, stored, "fast");
  apply(p.build, stored, "build");
  apply(p.test, stored, "test");
  return p;
}

}  // namespace pellix::node::agent
