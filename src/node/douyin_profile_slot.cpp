#include "src/node/douyin_profile_slot.hpp"

#include "src/base/set_once.hpp"
#include "src/base/settable_hook.hpp"

namespace pellix::node {

namespace {

SettableHook<std::filesystem::path(const std::filesystem::path&)>& chooser() {
  static SettableHook<std::filesystem::path(const std::filesystem::path&)> slot;
  return slot;
}

SetOnce<std::filesystem::path> g_profile;

}  // namespace

void set_douyin_profile_chooser(DouyinProfileChooser fn) { chooser().set(std::move(fn)); }

void fill_douyin_profile_slot(const std::filesystem::path& node_dir) {
  if (g_profile.peek()) return;
  auto fn = chooser().get();
  if (!fn) return;
  g_profile.set((*fn)(node_dir));
}

std::optional<std::filesystem::path> douyin_profile_slot() { return g_profile.get(); }

}  // namespace pellix::node
