#include "src/node/tools/file_kind.hpp"

#include <array>

#include "src/base/utf8.hpp"

namespace pellix::tools {

namespace {

constexpr std::array<std::string_view, 31> kTextExtensions = {
    "txt", "md",  "markdown", "json", "csv", "log", "toml", "ini", "yaml", "yml",       "xml",
    "html", "htm", "css",     "js",   "ts",  "py",  "kt",   "java", "rs",  "go",        "c",
    "h",   "cpp", "hpp",      "sh",   "bat", "ps1", "sql",  "gitignore", "properties"};

struct ImageType {
  std::string_view ext;
  std::string_view mime;
};
constexpr std::array<ImageType, 6> kImages = {{{"png", "image/png"},
                                               {"jpg", "image/jpeg"},
                                               {"jpeg", "image/jpeg"},
                                               {"gif", "image/gif"},
                                               {"webp", "image/webp"},
                                               {"bmp", "image/bmp"}}};

}  // namespace

std::string file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return utf8::to_lower(name.substr(dot + 1));
}

FileKind classify_file_name(std::string_view name) {
  const std::string ext = file_extension(name);
  if (ext.empty()) return {FileClass::kText, {}};
  for (const auto& img : kImages) {
    if (img.ext == ext) return {FileClass::kImage, img.mime};
  }
  for (auto t : kTextExtensions) {
    if (t == ext) return {FileClass::kText, {}};
  }
  return {FileClass::kOther, "application/octet-stream"};
}

}  // namespace pellix::tools
