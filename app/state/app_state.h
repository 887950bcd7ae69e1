// The application's state: one AppState per application, which start-up registers with
// the shell before any command, request or event can arrive, so two applications in one
// process share none of it. The shell's entries (the command dispatcher, the "epub"
// scheme handler, the deep-link listener) take it once with app_state and hand each body
// the members it touches.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "app/state/marker_cache.h"
#include "shell/shell.h"
#include "vizavev/book.h"

namespace app {

// The one publication currently open. Hold `mu` only to swap the book or to take a share
// of it; never together with PickedPaths::mu. A reader keeps its share for as long as it
// reads (the book server for one answer), so a swap never waits for a read, and the book
// it replaced goes with the last share.
struct OpenBook {
  std::mutex mu;
  std::shared_ptr<const vizavev::Book> book;
};

// The paths the user picked with the publication picker, kept exactly as picked; only
// grows while the process lives.
struct PickedPaths {
  std::mutex mu;
  std::unordered_set<std::string> paths;
};

// Speech module state; this build has no speech engine, so no command takes these and
// their locks guard nothing.
struct TtsCache {
  std::mutex mu;
};
struct InstallLocks {
  std::mutex mu;
};

// One download at a time in this application: set while open_epub_url transfers a book.
struct DownloadGate {
  std::atomic<bool> busy{false};
};

// Set by the page's first initial_deep_link and never cleared: new deep links reach the
// page only from then on.
struct PageReadiness {
  std::atomic<bool> ui_ready{false};
};

// Members in the order start-up creates them.
struct AppState {
  OpenBook open_book;
  PickedPaths picked;
  TtsCache tts;
  InstallLocks install_locks;
  DownloadGate download_gate;
  PageReadiness page_readiness;
  MarkerCache markers;
};

// The state registered with `app`. An application whose start-up did not register it is
// wired wrongly: that ends the process with a message instead of reading through null.
AppState& app_state(const shell::App& app);

}  // namespace app
