// The native start of the process: `run` wires the shell in its fixed order and enters the
// event loop; `setup_app` is the shell's setup hook (main window, clean-up of partial files,
// window size from the command line, deep-link listening).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/context.h"
#include "shell/shell.h"

namespace app {

// Starts the application with the process arguments (argument 0 included) and runs it;
// answers the exit code. Fatal start-up failures end the process (see startup.cpp).
int run(const std::vector<std::string>& args);

// Fills `builder` as `run` does: plugins, setup hook, managed states, the "epub" scheme
// and the command dispatcher. `args` are the process arguments the setup hook reads.
void configure_builder(shell::Builder& builder, std::vector<std::string> args);

// Registers the application's state, one AppState whose members are created in their
// fixed order: the open-book slot, PickedPaths, TtsCache, InstallLocks, then DownloadGate,
// PageReadiness and MarkerCache. Each application gets its own. Fails only when an
// AppState is registered already.
base::Status manage_app_states(shell::Builder& builder);

// The setup hook: window "main" on "index.html" with the navigation filter; removes the
// books folder's partial files; applies the window size of `args`; listens for new deep
// links. Fails only when the window cannot be built or the resize fails.
base::Status setup_app(shell::App& app, const std::vector<std::string>& args);

// The window size from "--size=WxH" or "--size" "WxH" (the first such argument only; "x"
// or "X" between width and height). Nothing when absent, malformed, or when a value is
// not finite (an infinite or NaN size is never handed to the window).
std::optional<std::pair<double, double>> parse_size_arg(const std::vector<std::string>& args);

// True when the file name's extension is exactly "part" (".part" alone has none).
bool is_part_file(const std::filesystem::path& path);

// Removes every "part" file directly in `books`; failures are ignored.
void remove_part_files(const std::filesystem::path& books);

// Builds the application context on a thread with an 8 MiB stack and waits for it.
shell::Context build_context_on_large_stack(shell::AssetTable assets);

}  // namespace app
