// The web UI, embedded when the program is built (from ui/dist). No UI file
// is read from disk at run time. Two copies: a plain table that the loopback
// server serves, and a Brotli copy for the shell's own app protocol, with the
// SHA-256 digests of the scripts. All data is in read-only storage; the views
// returned here live as long as the program and are safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pellix::app {

struct EmbeddedUiFile {
  std::string_view path;  // relative, "/"-separated, no leading "/"
  std::optional<std::uint64_t> modified_unix;
  std::optional<std::uint64_t> created_unix;
  std::array<std::uint8_t, 32> sha256;
  std::string_view bytes;
};

struct CompressedUiFile {
  std::string_view path;    // absolute: "/" and the relative path
  std::string_view brotli;  // one Brotli stream, 22-bit window
};

// Sorted by path in byte order.
std::span<const EmbeddedUiFile> embedded_ui_files();

// Exact, case-sensitive match on the relative path; nullptr when absent.
const EmbeddedUiFile* find_embedded_ui_file(std::string_view relative_path);

// In storage order; keys are absolute paths.
std::span<const CompressedUiFile> compressed_ui_files();

// The compressed bytes of an absolute path ("/index.html"); nothing when absent.
std::optional<std::string_view> find_compressed_ui_file(std::string_view absolute_path);

// "'sha256-<base64>'" for every script, in the order of the compressed copy.
// No page has an inline script, so there are no per-page digests.
std::span<const std::string_view> ui_script_digests();

namespace detail {
// Filled by the generated source of the build.
extern const EmbeddedUiFile kEmbeddedUiFiles[];
extern const std::size_t kEmbeddedUiFileCount;
extern const CompressedUiFile kCompressedUiFiles[];
extern const std::size_t kCompressedUiFileCount;
extern const std::string_view kUiScriptDigests[];
extern const std::size_t kUiScriptDigestCount;
}  // namespace detail

}  // namespace pellix::app
