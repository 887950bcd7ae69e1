// A fresh folder under the system's temporary folder for one test, removed with its
// contents when the test lets it go; and fresh folders that last until the test process
// exits, for files that no test object is there to hold.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vireo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The path of `name` in the folder, as text.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A fresh, empty folder that lasts until the process exits: for fixtures that free
// functions write and hand out by path, and for process-wide settings such as the engine's
// data folder. They all lie in one TempDir of the process, removed at exit.
inline std::filesystem::path temp_dir_until_exit() {
  static const TempDir process;
  static std::atomic<unsigned> made{0};
  std::filesystem::path dir = process.path() / std::to_string(made++);
  std::filesystem::create_directory(dir);
  return dir;
}

}  // namespace test_support
