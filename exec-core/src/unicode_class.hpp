// Character classes of the engine's scanners (ICU).
#pragma once

namespace pellix::exec {

bool is_alphabetic(char32_t cp);
// General categories Nd, Nl and No.
bool is_numeric(char32_t cp);
inline bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

}  // namespace pellix::exec
