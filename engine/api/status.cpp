#include "engine/api/status.h"

#include "engine/api/vireo_api.h"
#include "engine/package/container.h"

// The container throws this status; callers know it by the flat interface's name.
static_assert(vro::status::kUnreadableEncryption == vro::Container::kUnreadableEncryption);

int vireo_map_status(int status, int fallback) {
  switch (status) {
    case vro::status::kNoSuchResource:
    case vro::status::kNoData:
    case vro::status::kReadFailed:
      return VIREO_ERR_READ;
    case vro::status::kUnreadable:
    case vro::status::kFileUnreadable:
    case vro::status::kUnreadableEncryption:
      return VIREO_ERR_UNREADABLE;
    default:
      return fallback;
  }
}
