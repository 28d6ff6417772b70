// The capability: which windows and pages may call which commands, resolved
// against the permission manifests into the command authority that the shell
// checks every page call against. Built once at start; read-only after that
// and safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/permission_manifests.hpp"
#include "src/base/json.hpp"
#include "src/base/result.hpp"

namespace pellix::app {

// The scheme of the shell's own pages (served from the compressed UI copy).
inline constexpr std::string_view kAppScheme = "pellix";
inline constexpr std::string_view kAppSchemeHost = "localhost";

struct CapabilityDecl {
  std::vector<std::string> windows;
  bool local = false;
  std::vector<std::string> remote_urls;
  // "manifest:id" (a permission or a set of that manifest).
  std::vector<std::string> permissions;
  // Command keys granted without a permission of their own.
  std::vector<std::string> command_keys;
};

// The app's one capability. The remote patterns name the port the loopback
// server actually bound, so another PELLIX_UI_PORT keeps the desktop features.
CapabilityDecl app_capability(std::uint16_t loopback_port);

struct GrantEntry {
  bool local = false;       // else remote, matched by `url_pattern`
  std::string url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct ScopeValues {
  std::vector<Json> allowed;
  std::vector<Json> denied;
};

struct CommandAuthority {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // command key → entries
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::string, ScopeValues> global_scopes;        // manifest key → values
  std::vector<std::string> known_keys;                     // every command key of the manifests, sorted
  bool has_app_manifest = false;
};

// Fails with a text naming the first reference that names nothing.
Result<CommandAuthority> resolve_capability(const CapabilityDecl& decl, const std::map<std::string, Manifest>& manifests);

// "get_state" for the app manifest, "plugin:window|minimize" for core:window.
std::string command_key(const std::string& manifest_key, const std::string& command);

// What the native side knows of one call: never what the page claims.
struct CallSite {
  std::string command_key;
  std::string window_label;
  std::string webview_label;
  std::string url;  // the address of the document the calling view loaded (not its current history entry)
  bool local = false;
};

// The capability check: a matching deny entry refuses, else a matching grant allows.
bool command_allowed(const CommandAuthority& authority, const CallSite& call);

// Only the embedded UI pages may call: "/" or "/index.html" of a remote page
// (query and fragment allowed) and the shell's own "/pip.html".
bool ui_page_admitted(const CallSite& call);

// Whether any manifest names this key.
bool is_known_command_key(const CommandAuthority& authority, const std::string& key);

// URL Pattern matching with the capability's defaults: a missing or empty query
// or fragment, and a path that is missing, empty or "/", match anything.
bool remote_pattern_matches(std::string_view pattern, std::string_view url);

// The opener's URL scope: a denied `url` glob refuses, an allowed one admits the whole URL.
bool opener_url_allowed(const CommandAuthority& authority, std::string_view url);

// True when the URL's scheme is the shell's own page scheme.
bool is_app_page_url(std::string_view url);

}  // namespace pellix::app
