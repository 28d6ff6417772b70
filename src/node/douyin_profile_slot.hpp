// The process-wide Douyin login profile folder: chosen once, at the node's
// first start, and never changed afterwards. The short-video work installs the
// chooser; without one the slot stays empty.
//
// Thread-safety: any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace pellix::node {

// node folder -> profile folder.
using DouyinProfileChooser = std::function<std::filesystem::path(const std::filesystem::path& node_dir)>;

// Sets (or, with an empty function, clears) the chooser.
void set_douyin_profile_chooser(DouyinProfileChooser chooser);

// Fills the slot from the chooser unless it is filled already or no chooser
// is set. Called by load_node.
void fill_douyin_profile_slot(const std::filesystem::path& node_dir);

// The chosen folder; empty until the node has started with a chooser set.
std::optional<std::filesystem::path> douyin_profile_slot();

}  // namespace pellix::node
