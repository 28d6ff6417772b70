// Which documents of a view get the command bridge: an allow-list of the UI's
// own pages, each an absolute address without query or fragment
// ("http://127.0.0.1:9117/", "pellix://localhost/pip.html"). It is matched
// against the address of the document the view loaded, never against the
// current history entry (which the page's script can rewrite).
//
// Thread-safety: plain values and functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellix::shell::bridge {

using BridgePages = std::vector<std::string>;

// "/" and "/index.html" of the loopback origin ("http://127.0.0.1:{port}").
BridgePages loopback_ui_pages(std::string_view ui_origin);

// The address without its query and fragment.
std::string_view without_query(std::string_view url);

// Whether a document address, query and fragment aside, is exactly one of `pages`.
bool is_bridge_page(const BridgePages& pages, std::string_view document_url);

// WebKit's user-script allow-list entry of a page: its address without the
// port, since WebKit's patterns have none (the script checks the port itself).
std::string user_script_pattern(std::string_view page_url);

}  // namespace pellix::shell::bridge
