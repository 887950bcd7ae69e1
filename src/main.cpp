// The program entry: runs the application with the process arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "config/page_assets.h"
#include "gtk.h"
#include "startup.h"

namespace app {

// Returns the shell's exit code, or 1 with a message on standard error when the shell itself fails
// to run.
int run(const std::vector<std::string>& args) {
  shell::Builder builder;
  configure_builder(builder, args);
  // The context is built from the page assets before the shell starts, and the builder is already
  // configured with the same arguments.
  shell::Context ctx = build_context_on_large_stack(config::page_assets());
  auto code = shell::gtk::run(builder, std::move(ctx), args);
  if (!code.ok()) {
    std::fprintf(stderr, "running the application failed: %s\n", code.error().c_str());
    return 1;
  }
  return code.value();
}

}  // namespace app

int main(int argc, char** argv) { return app::run(std::vector<std::string>(argv, argv + argc)); }
