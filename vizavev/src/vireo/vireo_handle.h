// The reading core's client of the package engine's flat interface (vireo_api.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/api/vireo_api.h"

namespace vizavev::vireo {

// One package opened by the engine. Shared by reference count (the Book of an engine-read
// EPUB holds it); the engine package is closed when the last share goes. Every engine
// call on the package is made under the handle's own lock. If an exception leaves a read
// while it holds the lock, the lock is poisoned for good: later reads fail and the
// package is not closed, since the engine's state is no longer trusted.
class VireoHandle {
 public:
  // Opens the package file at `path`; the path bytes go to the engine unchanged. Fails
  // with "nul byte found in provided data at position: N" or
  // "vireo_epub_open rc=N: <last_error_text()>". An engine failure whose status code is
  // VIREO_STATUS_NO_DATA or VIREO_STATUS_READ_FAILED is of kind kDamagedContent, one of
  // VIREO_STATUS_UNREADABLE_ENCRYPTION of kind kUnreadableEncryption.
  static base::Result<std::shared_ptr<VireoHandle>> open(const std::string& path);

  // The whole resource at `path` (from the root of the package file). Fails with the
  // nul-byte text, "poisoned lock: another task failed inside" (the engine is not called)
  // or "vireo_epub_read rc=N: <last_error_text()>", of kind kDamagedContent on the same
  // status codes as open. The engine's buffer is always given back, also when copying it
  // fails.
  base::Result<std::string> read(std::string_view path) const;

  // Closes the engine package unless the lock is poisoned.
  ~VireoHandle();

  VireoHandle(const VireoHandle&) = delete;
  VireoHandle& operator=(const VireoHandle&) = delete;

 private:
  explicit VireoHandle(vireo_handle* handle) : handle_(handle) {}

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;  // guarded by mutex_
  vireo_handle* handle_;           // never null
};

// The calling thread's engine error: the message (lossy UTF-8), followed by
// " (sdk=0xHEX)" when the status code is not 0.
std::string last_error_text();

}  // namespace vizavev::vireo
