/*
 * Turns the declared capability into two tables from command key to grant entries, then answers
 * calls from them. resolve_capability walks the permission references through a Resolver, which
 * expands sets and files each allowed or denied command under its key. command_allowed looks a
 * call up by that key and tests each entry's page kind, URL and labels, with denials first. Page
 * admission and the opener's URL scope are separate checks that command_allowed does not make.
 * Page addresses and remote patterns go through the same parse_url, so both sides are normalized
 * alike before they are compared.
 */
#include "src/app/capability.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace pellix::app {

namespace {

struct Url {
  std::string scheme;
  std::string host;
  std::optional<int> port;  // explicit or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Other schemes, such as the shell's own, have no default, and two URLs without a port then
// compare equal.
std::optional<int> default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// Hierarchical URLs only ("scheme://authority..."); anything else reads as nothing.
std::optional<Url> parse_url(std::string_view text) {
  const auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url u;
  u.scheme = lower(text.substr(0, colon));
  for (char c : u.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 3);
  // The fragment is cut before the query because it may contain "?": "/p#a?b" has the fragment
  // "a?b" and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // User information is dropped, so it takes no part in host comparison.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address has colons of its own, so the port is looked for only after "]". The
  // brackets stay in the host.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  u.host = lower(host);
  if (!port.empty()) {
    // The limit of five digits keeps std::stoi from overflowing; the range check below then
    // refuses 65536 to 99999.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int n = std::stoi(std::string(port));
    if (n > 65535) return std::nullopt;
    u.port = n;
  } else {
    u.port = default_port(u.scheme);
  }
  // An address with and without its final "/" thus compares the same.
  if (u.path.empty()) u.path = "/";
  return u;
}

// "*" is any run of characters, everything else is literal.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy with one fallback point: on a mismatch the latest "*" takes one more character. For
  // "a*c" on "abcc", "*" first takes nothing, then "b"; "c" matches but text is left, so "*" takes
  // "bc" and the last "c" ends both.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal case, else a "*" in the text would use up the wildcard as a plain
    // character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool entry_matches(const GrantEntry& e, const CallSite& call) {
  // Local and remote grants never stand in for each other. After that, one matching window or
  // webview label is enough, and an entry with neither list matches nothing.
  if (e.local != call.local) return false;
  if (!e.local && !remote_pattern_matches(e.url_pattern, call.url)) return false;
  for (const auto& w : e.windows) {
    if (glob_match(w, call.window_label)) return true;
  }
  for (const auto& w : e.webviews) {
    if (glob_match(w, call.webview_label)) return true;
  }
  return false;
}

bool any_match(const std::map<std::string, std::vector<GrantEntry>>& table, const CallSite& call) {
  const auto it = table.find(call.command_key);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const GrantEntry& e) { return entry_matches(e, call); });
}

// Holds references only, so the manifests, declaration and output must outlive it.
struct Resolver {
  const std::map<std::string, Manifest>& manifests;
  const CapabilityDecl& decl;
  CommandAuthority& out;

  std::vector<GrantEntry> entries() const {
    std::vector<GrantEntry> list;
    std::vector<std::string> windows = decl.windows;
    std::sort(windows.begin(), windows.end());
    // One entry for local pages and one for each remote pattern, all with the same windows. Every
    // granted key receives its own copy of this list.
    if (decl.local) list.push_back(GrantEntry{true, "", windows, {}});
    for (const auto& u : decl.remote_urls) list.push_back(GrantEntry{false, u, windows, {}});
    return list;
  }

  void grant(std::map<std::string, std::vector<GrantEntry>>& table, const std::string& key) const {
    auto& slot = table[key];
    for (auto& e : entries()) slot.push_back(std::move(e));
  }

  // `ref` is "manifest:id"; a set's members are ids of the same manifest or "manifest:id".
  Status apply(const std::string& ref, int depth) {
    // Stops sets that include each other from recursing without end. Declared references start at
    // depth 0, so depth 8 is the last one accepted.
    if (depth > 8) return fail("permission set nesting too deep: " + ref);
    // The last colon is the divider, as manifest keys may contain one: "core:window:allow-close"
    // gives "core:window" and "allow-close".
    const auto cut = ref.rfind(':');
    if (cut == std::string::npos) return fail("permission reference without manifest: " + ref);
    const std::string manifest_key = ref.substr(0, cut);
    const std::string id = ref.substr(cut + 1);
    const auto m = manifests.find(manifest_key);
    if (m == manifests.end()) return fail("unknown manifest: " + manifest_key);
    const Manifest& man = m->second;
    const PermissionSet* set = nullptr;
    if (id == "default" && man.default_set) set = &*man.default_set;
    // A listed set replaces the default set of the same id, and any set hides a permission of that
    // id.
    if (auto s = man.sets.find(id); s != man.sets.end()) set = &s->second;
    if (set != nullptr) {
      for (const auto& member : set->members) {
        PELLIX_TRY_VOID(apply(member.find(':') == std::string::npos ? manifest_key + ":" + member : member, depth + 1));
      }
      return {};
    }
    const auto p = man.permissions.find(id);
    if (p == man.permissions.end()) return fail("unknown permission: " + ref);
    for (const auto& c : p->second.allow) grant(out.allowed, command_key(manifest_key, c));
    for (const auto& c : p->second.deny) grant(out.denied, command_key(manifest_key, c));
    if (p->second.allowed_scope) {
      auto& scope = out.global_scopes[manifest_key];
      for (const auto& v : *p->second.allowed_scope) scope.allowed.push_back(v);
    }
    return {};
  }
};

}  // namespace

std::string command_key(const std::string& manifest_key, const std::string& command) {
  if (manifest_key == kAppManifestKey) return command;
  // Only a leading "core:" is removed; a key such as "opener" becomes the module name unchanged.
  std::string module = manifest_key.rfind("core:", 0) == 0 ? manifest_key.substr(5) : manifest_key;
  return "plugin:" + module + "|" + command;
}

CapabilityDecl app_capability(std::uint16_t port) {
  CapabilityDecl d;
  d.windows = {"main", "browser-pip"};
  d.local = true;
  const std::string p = std::to_string(port);
  d.remote_urls = {"http://127.0.0.1:" + p, "http://127.0.0.1:" + p + "/*", "http://localhost:" + p,
                   "http://localhost:" + p + "/*"};
  d.permissions = {"core:default",
                   "core:window:allow-minimize",
                   "core:window:allow-close",
                   "core:window:allow-toggle-maximize",
                   "core:window:allow-start-dragging",
                   "core:app:allow-version",
                   "notification:default",
                   "opener:allow-open-url",
                   "opener:allow-default-urls"};
  // Permissions that allow nothing are left out, so the app's deny-only ones are not applied.
  for (const auto& [id, perm] : permission_manifests().at(kAppManifestKey).permissions) {
    if (!perm.allow.empty()) d.permissions.push_back(std::string(kAppManifestKey) + ":" + id);
  }
  d.command_keys = {"land_check"};
  return d;
}

Result<CommandAuthority> resolve_capability(const CapabilityDecl& decl, const std::map<std::string, Manifest>& manifests) {
  CommandAuthority out;
  out.has_app_manifest = manifests.count(kAppManifestKey) > 0;
  Resolver r{manifests, decl, out};
  for (const auto& ref : decl.permissions) PELLIX_TRY_VOID(r.apply(ref, 0));
  for (const auto& key : decl.command_keys) r.grant(out.allowed, key);
  // Collects keys from all manifests, granted or not, so a known key may still be refused. The set
  // removes duplicates and gives the order that the binary search in is_known_command_key needs.
  std::set<std::string> keys(decl.command_keys.begin(), decl.command_keys.end());
  for (const auto& [mkey, man] : manifests) {
    for (const auto& [id, perm] : man.permissions) {
      for (const auto& c : perm.allow) keys.insert(command_key(mkey, c));
      for (const auto& c : perm.deny) keys.insert(command_key(mkey, c));
    }
  }
  out.known_keys.assign(keys.begin(), keys.end());
  return out;
}

bool command_allowed(const CommandAuthority& authority, const CallSite& call) {
  if (any_match(authority.denied, call)) return false;
  return any_match(authority.allowed, call);
}

bool is_app_page_url(std::string_view url) {
  const auto u = parse_url(url);
  return u && u->scheme == kAppScheme;
}

bool ui_page_admitted(const CallSite& call) {
  const auto u = parse_url(call.url);
  if (!u) return false;
  // The shell's page must match in scheme, host and path. For a remote page only the path is
  // tested here; its origin is compared by the patterns in command_allowed.
  if (call.local) return u->scheme == kAppScheme && u->host == kAppSchemeHost && u->path == "/pip.html";
  return u->path == "/" || u->path == "/index.html";
}

bool is_known_command_key(const CommandAuthority& authority, const std::string& key) {
  return std::binary_search(authority.known_keys.begin(), authority.known_keys.end(), key);
}

bool remote_pattern_matches(std::string_view pattern, std::string_view url) {
  const auto p = parse_url(pattern);
  const auto u = parse_url(url);
  if (!p || !u) return false;
  if (p->scheme != u->scheme || p->host != u->host || p->port != u->port) return false;
  const std::string path = p->path.empty() || p->path == "/" ? "*" : p->path;
  if (!glob_match(path, u->path)) return false;
  if (p->query && !p->query->empty() && !glob_match(*p->query, u->query.value_or(""))) return false;
  if (p->fragment && !p->fragment->empty() && !glob_match(*p->fragment, u->fragment.value_or(""))) return false;
  return true;
}

bool opener_url_allowed(const CommandAuthority& authority, std::string_view url) {
  const auto it = authority.global_scopes.find("opener");
  if (it == authority.global_scopes.end()) return false;
  // Globs run over the raw URL text, without parsing or lowercasing, so case counts.
  auto matches = [&](const Json& v) {
    const auto pattern = json_string(v, "url");
    return pattern && glob_match(*pattern, url);
  };
  if (std::any_of(it->second.denied.begin(), it->second.denied.end(), matches)) return false;
  return std::any_of(it->second.allowed.begin(), it->second.allowed.end(), matches);
}

}  // namespace pellix::app
