// The flat interface only translates: it calls the facade and turns its status into a
// return code and the calling thread's error state.
//
// There is no process-wide lock around the calls: one slow or huge read (a remote
// package trickling in, a large local item) would hold up every other caller. Each
// handle has its own lock, held by the reads and the close of that package, which is
// the state they share; what packages share (engine start-up, the filter registry, the
// engine log) carries its own lock.
#include "engine/api/vireo_api.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "engine/api/error_state.h"
#include "engine/api/status.h"
#include "engine/api/vro_epub.h"

struct vireo_handle {
  std::unique_ptr<VROEPub> epub;
  std::mutex lock;
};

namespace {

// The first block a read's buffer holds; it doubles from there as bytes come.
constexpr std::size_t kFirstBlock = 64 * 1024;

// Every call that reaches a facade starts with an empty error state, so a successful call
// leaves "" and 0 behind.
void enter() {
  vro::api::LastErrorText().clear();
  vro::api::LastErrorCode() = 0;
}

int report(int rc, const std::string& text, int code = 0) {
  vireo_set_last_error(text);
  vro::api::LastErrorCode() = code;
  return rc;
}

int report_exception(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    return report(VIREO_ERR_INTERNAL, e.what());
  } catch (...) {
    return report(VIREO_ERR_INTERNAL, "unknown");
  }
}

}  // namespace

extern "C" {

const char* zizad_ozuvido(void) {
  // Fixed release labels, not this build's: callers log and compare this exact banner.
  static const std::string banner = "vireoClient4capi 0.1.13 (VRO 2.0.10)";
  return banner.c_str();
}

int vireo_init(void) {
  enter();
  return VIREO_OK;
}

int vireo_epub_open(const char* path, vireo_handle** out_handle) {
  enter();
  if (!path || !out_handle) return report(VIREO_ERR_ARGUMENT, "path/out_handle 가 필요하다");
  try {
    *out_handle = nullptr;
    auto epub = std::make_unique<VROEPub>(VRO_OPEN_MODE::CommonOpen);
    if (epub->open(path) != 0) {
      return report(vireo_map_status(epub->getLastError(), VIREO_ERR_OPEN), epub->getLastErrorMsg(),
                    epub->getLastError());
    }
    auto* handle = new vireo_handle;
    handle->epub = std::move(epub);
    *out_handle = handle;
    return VIREO_OK;
  } catch (...) {
    return report_exception(std::current_exception());
  }
}

int vireo_epub_read(vireo_handle* handle, const char* path, uint8_t** out_buf, size_t* out_len) {
  enter();
  if (!handle || !path || !out_buf || !out_len) {
    return report(VIREO_ERR_ARGUMENT, "handle/path/out_buf/out_len 가 필요하다");
  }
  std::lock_guard lock(handle->lock);
  *out_buf = nullptr;
  *out_len = 0;
  VROEPub& epub = *handle->epub;
  VROResource* resource = nullptr;
  try {
    if (epub.openVROResource(path, resource, VRO_PATH_MODE::AbsolutePath) != 0) {
      return report(vireo_map_status(epub.getLastError(), VIREO_ERR_READ), epub.getLastErrorMsg(),
                    epub.getLastError());
    }
    // Each read's resource leaves the facade with the read, so serving one chapter many
    // times keeps the open book's memory flat.
    struct Release {
      VROEPub& epub;
      VROResource* resource;
      ~Release() { epub.releaseResource(resource); }
    } release{epub, resource};

    const std::size_t size = resource->getSize();
    if (const int status = resource->getLastError(); status != 0) {
      return report(vireo_map_status(status, VIREO_ERR_READ), resource->getLastErrorMsg(), status);
    }
    // The size is only declared: the buffer grows with the bytes that really come, by
    // doubling (realloc keeps large blocks in place), and never past the size.
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::malloc(1)), &std::free);
    if (!buffer) return report(VIREO_ERR_INTERNAL, "out of memory");
    std::size_t capacity = 0;
    std::size_t n = 0;
    while (n < size) {
      if (n == capacity) {
        const std::size_t grown = std::min(size, std::max(kFirstBlock, capacity * 2));
        auto* more = static_cast<uint8_t*>(std::realloc(buffer.get(), grown));
        if (!more) return report(VIREO_ERR_INTERNAL, "out of memory");
        buffer.release();
        buffer.reset(more);
        capacity = grown;
      }
      const std::size_t got = resource->read(buffer.get() + n, capacity - n);
      if (got == 0) break;
      n += got;
    }
    // A read that failed part way fails the whole read: the bytes before it are no resource.
    if (const int status = resource->getLastError(); status != 0 || (n == 0 && size != 0)) {
      std::string message = resource->getLastErrorMsg();
      if (message.empty()) message = "resource produced no data";
      return report(vireo_map_status(status, VIREO_ERR_READ), std::move(message), status);
    }
    *out_buf = buffer.release();
    *out_len = n;
    return VIREO_OK;
  } catch (...) {
    return report_exception(std::current_exception());
  }
}

void vireo_free(void* buffer) { std::free(buffer); }

int vireo_epub_close(vireo_handle* handle) {
  enter();
  if (!handle) return VIREO_OK;
  try {
    {
      // A read of this package still running finishes first.
      std::lock_guard lock(handle->lock);
      handle->epub->close();
    }
    delete handle;
    return VIREO_OK;
  } catch (...) {
    return report(VIREO_ERR_INTERNAL, "close failed");
  }
}

const char* vireo_last_error(void) { return vro::api::LastErrorText().c_str(); }

int vireo_last_error_code(void) { return vro::api::LastErrorCode(); }

}  // extern "C"
