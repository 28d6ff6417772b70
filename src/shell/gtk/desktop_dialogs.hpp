// What the page commands ask of the desktop: the modal folder picker and
// opening a file with its default program.
//
// Thread-safety: GTK main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.hpp"

namespace pellix::shell {

// The native folder picker, modal over the active window; the picked path's
// bytes, or nullopt when it was cancelled.
std::optional<std::string> pick_folder(std::string_view title);

using FolderDialog = std::function<std::optional<std::string>(std::string_view title)>;

// Replaces the native folder picker (test programs only: Xvfb has no one to pick).
void set_folder_dialog(FolderDialog dialog);

// The file's default program, through the same door as the address opener.
Status open_file_with_system(const std::filesystem::path& file);

}  // namespace pellix::shell
