// The program entry: runs the application with the process arguments.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/page_assets.h"
#include "app/deeplink/single_instance.h"
#include "shell/gtk.h"
#include "app/startup/startup.h"

namespace app {

int run(const std::vector<std::string>& args) {
  shell::Builder builder;
  configure_builder(builder, args);
  shell::Context ctx = build_context_on_large_stack(config::page_assets());

  // One instance per user: a later launch hands its links over and ends here. A window
  // driven by WebDriver (--automation) is a private instance and takes no part.
  std::unique_ptr<PrimaryInstance> primary;
  if (std::find(args.begin(), args.end(), "--automation") == args.end()) {
    auto taken = hand_over_links_or_become_primary(args, ctx);
    if (!taken.ok()) {
      std::fprintf(stderr, "vireoviewer: %s\n", taken.error().c_str());
      return 1;
    }
    if (!taken.value()) return 0;
    primary = std::move(taken.value());
    (void)builder.plugin(single_instance_plugin(*primary));
  }

  auto code = shell::gtk::run(builder, std::move(ctx), args);
  if (!code.ok()) {
    std::fprintf(stderr, "running the application failed: %s\n", code.error().c_str());
    return 1;
  }
  return code.value();
}

}  // namespace app

int main(int argc, char** argv) { return app::run(std::vector<std::string>(argv, argv + argc)); }
