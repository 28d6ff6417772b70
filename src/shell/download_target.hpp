// Where a download the page starts is saved: a plain file name in the
// download folder that never replaces an existing file.
//
// Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pellix::shell {

// The page's suggested name cut to a plain file name: only what follows the
// last "/" or "\\", control characters dropped, leading dots and blanks
// removed; "download" when nothing is left.
std::string plain_download_name(std::string_view suggested);

// `dir`/`name`, or with " (1)", " (2)", … before the extension while that
// path exists.
std::filesystem::path unused_download_path(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists =
        [](const std::filesystem::path& p) { std::error_code ec; return std::filesystem::exists(p, ec); });

}  // namespace pellix::shell
