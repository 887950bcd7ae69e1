// The real window: GTK 3 and WebKitGTK 4.1. One web view per window; the asset scheme
// "app" and the registered schemes are served to it, page calls arrive through a script
// message handler and events are evaluated in the page on the main loop.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell::gtk {

// Starts the application and runs the event loop until `App::exit` or the last window
// closes; answers the exit code. `args` are the process arguments (argument 0 included):
// "--automation" lets WebKit's WebDriver drive the main window, and arguments on one of the
// context's deep-link schemes are the current deep links. A failing start (no display, a
// plugin or the setup hook failing) answers its error text.
Result<int> run(const Builder& builder, Context ctx, const std::vector<std::string>& args);

}  // namespace shell::gtk
