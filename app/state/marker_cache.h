// What library scans remember of the marker check (does a book carry the product's
// marker, vizavev/vireo/package_marker.h): the answer by path, with the version of the
// file it was found for, so a scan of an unchanged book reuses its answer instead of
// opening the file again. The answers are also kept in a file of the application's cache
// folder, so that the first scan after a restart does not open every book again; a
// missing or damaged file only costs those opens. Only the books the last listing saw
// are kept, so neither the answers nor their file outgrow the library. One per
// application, in its managed state. Thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/file.h"

namespace app {

class MarkerCache {
 public:
  // A listing of the books folder: begin_listing names it, find and store mark each book
  // it sees, and end_listing drops the answers for every book that neither it nor a
  // listing begun after it has seen.
  uint64_t begin_listing();
  void end_listing(uint64_t listing);

  // The answer for `path` when it was found for the file version in `st`.
  std::optional<bool> find(const std::string& path, const struct stat& st, uint64_t listing);
  void store(const std::string& path, const struct stat& st, bool marked, uint64_t listing);

  // Adds the answers kept in `file` by an earlier run, once per file. One line per book:
  // "0" or "1", the seven numbers of its file version, and its path.
  void load(const std::filesystem::path& file);
  // Writes every answer to `file` when a listing changed them.
  void save(const std::filesystem::path& file);

 private:
  struct Answer {
    bool marked = false;
    base::FileVersion version;
    uint64_t seen = 0;  // the last listing that saw the book; 0 for none yet
  };
  std::mutex mu_;
  std::unordered_map<std::string, Answer> answers_;
  std::unordered_set<std::string> loaded_;
  uint64_t listings_ = 0;
  bool changed_ = false;
};

}  // namespace app
