// The application's managed states, registered with the shell at start in this order:
// the open-book slot, PickedPaths, TtsCache, InstallLocks. Commands and the book server
// take them from the shell by type (`app.state<OpenBook>()`).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "book.h"

namespace app {

// The one publication currently open. Hold `mu` only to swap or to read the book (the
// book server holds it for one answer); never together with PickedPaths::mu.
struct OpenBook {
  std::mutex mu;
  std::optional<vizavev::Book> book;
};

// The paths the user picked with the publication picker, kept exactly as picked; only
// grows while the process lives.
struct PickedPaths {
  std::mutex mu;
  std::unordered_set<std::string> paths;
};

// Speech module state; this build has no speech engine, so the locks guard nothing.
struct TtsCache {
  std::mutex mu;
};
struct InstallLocks {
  std::mutex mu;
};

}  // namespace app
