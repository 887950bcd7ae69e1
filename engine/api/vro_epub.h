// The engine's facade for one package file: opens it through the adapter layer, resolves
// resource paths against its default package, and hands out VROResource objects that read
// one resource each through the package's filter chain. Every failing operation leaves a
// status and a message in the facade and returns the status. The flat interface calls it
// under the lock of its handle only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "engine/api/interfaces.h"
#include "engine/api/vro_basic.h"
#include "engine/api/vro_resource.h"

enum class VRO_OPEN_MODE { CommonOpen = 0 };

enum class VRO_PATH_MODE {
  RelativePath = 0,  // from the folder of the package document
  AbsolutePath = 1,  // from the root of the package file
};

class VROEPub : public VROBasic {
 public:
  // Starts the engine once per process and the engine log in its data folder. CommonOpen is
  // the one open mode.
  explicit VROEPub(VRO_OPEN_MODE mode);
  ~VROEPub();
  VROEPub(const VROEPub&) = delete;
  VROEPub& operator=(const VROEPub&) = delete;

  // Opens the package file; on an open facade returns 0 without looking at `path`.
  // 22 for a file that is not a readable package, 0xD1000009 for an invalid package
  // document, or the status of the exception that stopped it.
  std::int32_t open(std::string path);
  // Closes every handed-out resource and the package. Always 0.
  std::int32_t close();

  // A resource over the item's filtered stream; the facade keeps it until close.
  std::int32_t openVROResource(std::string path, VROResource*& out, VRO_PATH_MODE mode);
  std::int32_t openVROResourceShared(std::string path, std::shared_ptr<VROResource>& out, VRO_PATH_MODE mode);
  // A resource over the raw archive entry at `path` from the archive's root.
  std::int32_t openSystemResourceShared(std::string path, std::shared_ptr<VROResource>& out);
  // Closes the resource; it stays registered until close.
  std::int32_t closeResource(VROResource*& resource);
  // Closes the resource and drops the facade's reference to it.
  void releaseResource(const VROResource* resource) noexcept;

  std::int32_t setEpubFilePath(std::string path);
  const std::string& bookPath() const { return book_path_; }

 private:
  // The caller's file and line come from the compiler's builtins rather than
  // std::source_location, which clang 14 (the fuzz build) lacks.
  std::int32_t logged(std::int32_t status, std::string message, const char* operation,
                      const char* caller_file = __builtin_FILE(), int caller_line = __builtin_LINE());
  // The declared size of the item from its encryption record (0 = none), and whether it
  // has one.
  std::uint64_t declaredSize(const std::string& resolved, const std::string& path, bool& encrypted);
  // Counts the `size` bytes the resource at `resolved` yields, once per resource, against
  // what the whole package file may yield by the expansion rule (base/book_limits.h):
  // many items, each under the rule's floor, must not make a small file yield gigabytes.
  // 0, or 22 with "the book's items expand too far: ..." (nothing counted then).
  std::int32_t countOutput(const std::string& resolved, std::uint64_t size);

  std::unique_ptr<vro::IContainer> container_;
  std::unique_ptr<vro::IPackage> package_;
  std::string book_path_;
  std::map<std::string, std::shared_ptr<VROResource>> open_resources_;
  std::map<std::string, std::shared_ptr<VROResource>> system_resources_;
  std::recursive_mutex resource_lock_;
  // What countOutput has counted, under the resource lock; the file's size bounds it
  // (a folder or a URL has none).
  std::optional<std::uint64_t> file_size_;
  std::unordered_set<std::string> counted_;
  std::uint64_t output_ = 0;
};

// `path` (from the package file's root `root`) made relative to the package document's
// folder; empty for a missing or invalid package.
std::string getRelativePath(std::string path, std::string root, const vro::IPackage* package);
