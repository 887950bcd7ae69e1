#include "app/state/app_state.h"

#include <cstdio>
#include <cstdlib>

namespace app {

AppState& app_state(const shell::App& app) {
  std::shared_ptr<AppState> state = app.state<AppState>();
  if (!state) {
    std::fprintf(stderr, "the application state is not registered with the shell\n");
    std::abort();
  }
  // The shell's registry keeps it for as long as the application lives.
  return *state;
}

}  // namespace app
