// The operating system's text for an error number, as shown to users.
#pragma once

#include <string>
#include <system_error>

namespace pellix {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace pellix
