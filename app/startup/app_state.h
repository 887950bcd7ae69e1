// The application's managed states, registered with the shell at start in this order:
// the open-book slot, PickedPaths, TtsCache, InstallLocks, then the application's flags
// and caches (DownloadGate, PageReadiness, PackageTestCache; see
// manage_app_states). Commands, listeners and the book server take them from the shell by
// type (`app.state<OpenBook>()`), so two applications in one process share none of them.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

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

// Speech module state; this build has no speech engine, so the locks guard nothing. They
// stay registered in their place because the managed states are registered in a fixed
// order that the speech commands are written against.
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

}  // namespace app
