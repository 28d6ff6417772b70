/*
 * Starts from the defaults, then lets the file and after it the environment overwrite each origin
 * on its own. A source that is missing, blank or unreadable leaves the earlier value in place, so
 * resolving ends with a result in every such case. The overload that takes a folder only wires in
 * the process environment and stderr.
 */
#include "src/app/backend_origins.hpp"

#include <cstdlib>
#include <iostream>

#include "src/app/backend_conf.hpp"
#include "src/app/build_settings.hpp"
#include "src/app/texts.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"

namespace pellix::app {

namespace {

constexpr std::size_t kMaxConfBytes = 1 << 20;

// Trimmed, without trailing "/"; nothing when blank.
std::optional<std::string> clean_origin(std::string_view raw) {
  std::string_view v = utf8::trim(raw);
  // Blank counts as unset, so an empty setting cannot erase the origin of a weaker source.
  if (v.empty()) return std::nullopt;
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

// Nothing when the file gives no usable content; error set on a TOML fault.
std::optional<ConfOrigins> read_conf(const std::filesystem::path& path, std::string& error) {
  auto text = read_file(path, kMaxConfBytes);
  if (!text) return std::nullopt;
  return read_backend_conf_text(*text, path.string(), error);
}

// Overwrites `origin` in place, and only with a value that is valid UTF-8 and not blank.
void apply_env(const BackendUrlSources& src, const char* name, std::string& origin) {
  // Calling an empty std::function would throw, so a caller may leave the lookup out.
  if (!src.getenv) return;
  auto value = src.getenv(name);
  if (!value || !utf8::is_valid(*value)) return;
  if (auto cleaned = clean_origin(*value)) origin = std::move(*cleaned);
}

}  // namespace

BackendUrls default_backend_urls() {
  return {std::string(build::kDefaultKivraUrl), std::string(build::kDefaultMoxdalUrl)};
}

BackendUrls resolve_backend_urls(const BackendUrlSources& src) {
  BackendUrls urls = src.defaults;
  const auto path = src.local_data_dir / "conf.toml";
  std::string error;
  if (auto file = read_conf(path, error)) {
    // The keys are independent: a file that sets one origin keeps the default of the other.
    if (file->kivra_url)
      if (auto v = clean_origin(*file->kivra_url)) urls.kivra_url = std::move(*v);
    if (file->moxdal_url)
      if (auto v = clean_origin(*file->moxdal_url)) urls.moxdal_url = std::move(*v);
  } else if (!error.empty() && src.err != nullptr) {
    *src.err << fill(texts::kConfUnreadable, path.string(), error) << '\n';
    src.err->flush();
  }
  // Must come after the file is applied, since the last writer wins.
  apply_env(src, "PELLIX_KIVRA_URL", urls.kivra_url);
  apply_env(src, "PELLIX_MOXDAL_URL", urls.moxdal_url);
  return urls;
}

BackendUrls resolve_backend_urls(const std::filesystem::path& local_data_dir) {
  BackendUrlSources src;
  src.local_data_dir = local_data_dir;
  src.getenv = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // Building a string from a null pointer is undefined, so unset is handled first.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  src.err = &std::cerr;
  return resolve_backend_urls(src);
}

}  // namespace pellix::app
