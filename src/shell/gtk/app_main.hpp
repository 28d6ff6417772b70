// The process entry of the desktop program: prepares the web view's
// environment, builds the application context, and runs the GTK application
// whose start-up hook (setup_app) brings up the rest in a fixed order.
#pragma once

namespace pellix::shell {

// Returns the process exit code once the event loop has ended.
int app_main(int argc, char** argv);

}  // namespace pellix::shell
