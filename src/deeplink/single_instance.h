// One running instance per user: a later launch hands its deep links to the running one
// over a Unix socket in the runtime folder ($XDG_RUNTIME_DIR, else a private folder
// "/tmp/<identifier>-<uid>" with mode 0700) and exits, so it never starts a window of its
// own nor runs the start-up clean-up against the first instance's partial downloads.
// Needs no session bus. Who is first is decided by a lock on "<identifier>.lock" held for
// the primary's lifetime, so a crashed primary leaves nothing that blocks the next start.
//
// Use in main(), before anything else starts:
//
//   auto primary = app::hand_over_links_or_become_primary(args, ctx);
//   if (!primary) { print primary.error(); return 1; }  // no primary reachable
//   if (!*primary) return 0;                             // links handed over
//   ...  // keep *primary alive while the application runs; once the App exists:
//   (*primary)->serve([&](std::vector<std::string> links) {
//     // fire the application event shell::kDeepLinkEvent with Json(links)
//   });
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "util/result.h"

namespace app {

// The first instance's end of the hand-over. Destroying it stops the listener, removes
// the socket and releases the lock.
class PrimaryInstance {
 public:
  using OnLinks = std::function<void(std::vector<std::string> links)>;

  PrimaryInstance(int lock_fd, int listen_fd, std::filesystem::path socket);
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Starts taking hand-overs: each later launch's links (when it had any) are passed to
  // `on_links`, on the listener's own thread, in the order the launches arrive. Call once.
  void serve(OnLinks on_links);

 private:
  void listen_loop(const OnLinks& on_links);

  int lock_fd_;
  int listen_fd_;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_;
  std::thread thread_;
};

// The arguments of `args` (argument 0 excluded) on one of ctx.deep_link_schemes.
std::vector<std::string> deep_link_arguments(const std::vector<std::string>& args, const shell::Context& ctx);

// Becomes the primary instance (a PrimaryInstance), or hands deep_link_arguments(args)
// to the running primary and answers null once it has taken them. Fails when the runtime
// folder is unusable or the running instance does not answer within 5 s.
vizavev::Result<std::unique_ptr<PrimaryInstance>> hand_over_links_or_become_primary(
    const std::vector<std::string>& args, const shell::Context& ctx);

}  // namespace app
