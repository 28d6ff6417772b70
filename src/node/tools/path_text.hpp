// Path texts as agents and the cloud write them, before any file-system step.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pellix::tools {

// Trims white space, turns "\" into "/", drops every "/" at both ends; a lone
// "." becomes empty. The executor's form of every relative path.
std::string normalize_slashes(std::string_view path);

// The executor's call path: normalize_slashes, except that in full control a
// path that begins with "/" is absolute on this system and keeps its leading
// slash ("/" alone stays "/").
std::string agent_call_path(std::string_view path, bool full_control);

enum class PathKind {
  kRelative,  // inside a share
  kAbsolute,  // "/..." in full control: a path of this system
  kForeign,   // a drive ("C:/...") or network ("//host/...") path, none of which exist here, or one with a NUL
};

struct CleanPath {
  PathKind kind = PathKind::kRelative;
  std::string text;  // relative: no "/" at either end; absolute: no trailing "/" but for "/" itself
};

// The cleaning step of share path resolution: trimmed, backslashes turned
// into "/", classified.
CleanPath clean_share_path(std::string_view path, bool full_control);

}  // namespace pellix::tools
