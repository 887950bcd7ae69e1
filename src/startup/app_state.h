// The application's managed states, registered with the shell at start in this order:
// the open-book slot, PickedPaths, TtsCache, InstallLocks. Commands and the book server
// take them from the shell by type (`app.state<OpenBook>()`).
#pragma once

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

}  // namespace app
