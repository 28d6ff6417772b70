// The shell-module commands the pages use ("plugin:window|minimize",
// "plugin:event|emit", "plugin:app|version", notifications, the opener). Each
// runs on the GTK main thread and acts on the window the call came from.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "src/app/capability.hpp"
#include "src/shell/bridge/command_bridge.hpp"

namespace pellix::shell {

void register_shell_plugins(bridge::CommandBridge& bridge, GtkApplication* app,
                            std::shared_ptr<const app::CommandAuthority> authority);

}  // namespace pellix::shell
