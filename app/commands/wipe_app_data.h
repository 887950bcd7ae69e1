// The wipe_app_data command: delete everything the application keeps, then exit.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace app {

// Deletes, in this order, the app local data, data, cache, log and config folders (a
// folder already gone with an earlier one is passed over) and answers the paths deleted.
// Only folders that are the application's own are touched: the last component is the
// application identifier, or "logs" inside such a folder; any other path (a mis-set
// environment) is left alone with a warning, as is a folder that cannot be deleted.
// 300 ms later, on a thread of its own that the application joins when it goes first, the
// application exits with code 0.
std::vector<std::string> wipe_app_data(shell::App& app);

}  // namespace app
