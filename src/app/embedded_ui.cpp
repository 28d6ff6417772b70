/*
 * Gives read access to the UI tables generated by the build, as spans over static arrays. The
 * plain table is searched by halving and the compressed one from front to back, because only the
 * first is sorted by path.
 */
#include "src/app/embedded_ui.hpp"

#include <algorithm>

namespace pellix::app {

std::span<const EmbeddedUiFile> embedded_ui_files() {
  return {detail::kEmbeddedUiFiles, detail::kEmbeddedUiFileCount};
}

const EmbeddedUiFile* find_embedded_ui_file(std::string_view relative_path) {
  const auto files = embedded_ui_files();
  auto it = std::lower_bound(files.begin(), files.end(), relative_path,
                             [](const EmbeddedUiFile& f, std::string_view p) { return f.path < p; });
  // lower_bound stops at the first path not less than the one asked for, which may be a different
  // file.
  if (it == files.end() || it->path != relative_path) return nullptr;
  return &*it;
}

std::span<const CompressedUiFile> compressed_ui_files() {
  return {detail::kCompressedUiFiles, detail::kCompressedUiFileCount};
}

std::optional<std::string_view> find_compressed_ui_file(std::string_view absolute_path) {
  for (const auto& f : compressed_ui_files()) {
    if (f.path == absolute_path) return f.brotli;
  }
  return std::nullopt;
}

std::span<const std::string_view> ui_script_digests() {
  return {detail::kUiScriptDigests, detail::kUiScriptDigestCount};
}

}  // namespace pellix::app
