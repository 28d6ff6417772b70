// What open_artifact accepts: the name rules and the refusal of anything that
// would run when opened (by its last extension or by how its content starts).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pellix::shell::bridge {

// The part after the last "/" or "\".
std::string artifact_file_name(std::string_view name);
// Not empty, at most 120 bytes, not "." or "..", no control character (C0,
// DEL, C1), no reserved device stem (CON, PRN, AUX, NUL, COM1-9, LPT1-9).
bool artifact_name_ok(std::string_view file_name);
// The last extension, in any case, is one of a program, script, launcher or installer.
bool runs_by_extension(std::string_view file_name);
// The content starts as an ELF or PE program, a "#!" script or a desktop entry.
bool runs_by_content(std::string_view content);

}  // namespace pellix::shell::bridge
