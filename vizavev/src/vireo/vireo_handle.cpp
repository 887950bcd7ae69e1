#include "vizavev/vireo/vireo_handle.h"

#include <cstdint>
#include <cstring>
#include <fmt/format.h>

#include "base/text.h"

namespace vizavev::vireo {
namespace {

// The engine takes NUL-terminated strings, so an interior NUL would cut the path short.
base::Status check_no_nul(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  return base::err(fmt::format("nul byte found in provided data at position: {}", nul));
}

// The kind of an engine failure, from its status code: a resource that came out empty is
// damaged content, and a package whose encryption.xml the engine cannot read is refused.
base::ErrorKind kind_of(int code) {
  if (code == VIREO_STATUS_NO_DATA || code == VIREO_STATUS_READ_FAILED) return base::ErrorKind::kDamagedContent;
  if (code == VIREO_STATUS_UNREADABLE_ENCRYPTION) return base::ErrorKind::kUnreadableEncryption;
  return base::ErrorKind::kOther;
}

// The failure of an engine call that returned `rc`: its text, and its kind.
base::Error engine_error(std::string_view call, int rc) {
  return base::err(fmt::format("{} rc={}: {}", call, rc, last_error_text()), kind_of(vireo_last_error_code()));
}

}  // namespace

base::Result<std::shared_ptr<VireoHandle>> VireoHandle::open(const std::string& path) {
  TRY(check_no_nul(path));
  vireo_handle* handle = nullptr;
  const int rc = vireo_epub_open(path.c_str(), &handle);
  if (rc != 0) return engine_error("vireo_epub_open", rc);
  return std::shared_ptr<VireoHandle>(new VireoHandle(handle));
}

base::Result<std::string> VireoHandle::read(std::string_view path) const {
  TRY(check_no_nul(path));
  const std::string c_path(path);
  std::lock_guard lock(mutex_);
  if (poisoned_) return base::err("poisoned lock: another task failed inside");
  uint8_t* buffer = nullptr;
  size_t length = 0;
  const int rc = vireo_epub_read(handle_, c_path.c_str(), &buffer, &length);
  if (rc != 0) return engine_error("vireo_epub_read", rc);
  std::unique_ptr<uint8_t, decltype(&vireo_free)> owned(buffer, &vireo_free);
  try {
    return std::string(reinterpret_cast<const char*>(owned.get()), length);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

VireoHandle::~VireoHandle() {
  std::lock_guard lock(mutex_);
  if (!poisoned_) vireo_epub_close(handle_);
}

std::string last_error_text() {
  const char* message = vireo_last_error();
  std::string text = base::lossy_utf8(message ? message : "");
  const int code = vireo_last_error_code();
  if (code == 0) return text;
  return fmt::format("{} (sdk=0x{:X})", text, static_cast<uint32_t>(code));
}

}  // namespace vizavev::vireo
