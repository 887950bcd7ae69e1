// What library scans remember of the package test (is a book a package of the product's
// own format): the answer by path, with the version of the file it was found for, so a
// scan of an unchanged book reuses its answer instead of opening the file again. The
// answers are also kept in a file of the application's cache folder, so that the first scan after a
// restart does not open every book again; a missing or damaged file only costs those
// opens. One per application, in its managed state. Thread-safe.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/file.h"

namespace app {

class PackageTestCache {
 public:
  // The answer for `path` when it was found for the file version in `st`.
  std::optional<bool> find(const std::string& path, const struct stat& st);
  void store(const std::string& path, const struct stat& st, bool vireo);

  // Adds the answers kept in `file` by an earlier run, once per file.
  void load(const std::filesystem::path& file);
  // Writes every answer to `file` when a scan learnt something new.
  void save(const std::filesystem::path& file);

 private:
  struct Answer {
    bool vireo = false;
    base::FileVersion version;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Answer> answers_;
  std::unordered_set<std::string> loaded_;
  bool changed_ = false;
};

}  // namespace app
