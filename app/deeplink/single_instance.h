// One running instance per user: a later launch hands its deep links to the running one
// over a Unix socket in the runtime folder ($XDG_RUNTIME_DIR when the socket's path fits a
// socket address there, else a private folder "/tmp/<identifier>-<uid>" with mode 0700)
// and exits, so it never starts a window of its own nor runs the start-up clean-up against
// the first instance's partial downloads.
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
//     // bring the window forward; fire shell::kDeepLinkEvent with Json(links) if any
//   });
//   ...  // as the App stops: (*primary)->stop_serving(); the lock stays until exit
//
// The primary takes hand-overs from the moment it exists, so a later launch never waits
// for the first one's window; links that arrive before serve() are kept for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/context.h"
#include "shell/shell.h"
#include "base/file.h"
#include "base/result.h"

namespace app {

// The first instance's end of the hand-over. Destroying it stops the listener, removes
// the socket and releases the lock.
class PrimaryInstance {
 public:
  using OnLinks = std::function<void(std::vector<std::string> links)>;

  // Takes the descriptors: the held lock, the listening socket, and a pipe whose write end
  // stops the listener.
  PrimaryInstance(base::Fd lock, base::Fd listen, base::Fd wake_read, base::Fd wake_write,
                  std::filesystem::path socket);
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // Hands each later launch's links (empty when it had none) to `on_links`, in the order
  // the launches arrived: first those kept so far (on this thread), then each as it comes
  // (on the listener's own thread).
  void serve(OnLinks on_links);
  // Stops handing on: later launches are still taken (and kept), since the lock is held
  // until this object goes. Once it returns, `on_links` is not running and never runs again.
  void stop_serving();

 private:
  void listen_loop();
  void take(std::vector<std::string> links);

  base::Fd lock_;
  base::Fd listen_;
  base::Fd wake_read_;
  base::Fd wake_write_;
  std::filesystem::path socket_;
  std::mutex mu_;  // guards on_links_ and kept_; held while links are handed on
  OnLinks on_links_;
  std::vector<std::vector<std::string>> kept_;
  std::thread thread_;
};

// Ties `primary` to the running App: each later launch brings the window "main" forward
// and passes its links (if any) on as new deep links. As the App stops, hand-overs stop
// reaching it; the lock stays held until `primary` goes at the end of the process, so a
// launch during the shutdown never becomes a second primary.
shell::Plugin single_instance_plugin(PrimaryInstance& primary);

// The arguments of `args` (argument 0 excluded) on one of ctx.deep_link_schemes.
std::vector<std::string> deep_link_arguments(const std::vector<std::string>& args, const shell::Context& ctx);

// Becomes the primary instance (a PrimaryInstance), or hands deep_link_arguments(args)
// to the running primary and answers null once it has taken them. Fails when the runtime
// folder is unusable or the running instance does not answer within `wait`.
base::Result<std::unique_ptr<PrimaryInstance>> hand_over_links_or_become_primary(
    const std::vector<std::string>& args, const shell::Context& ctx,
    std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace app
