#include "engine/api/status.h"

#include "engine/api/vireo_api.h"

int vireo_map_status(int status, int fallback) {
  switch (status) {
    case vro::status::kNoSuchResource:
    case vro::status::kNoData:
    case vro::status::kReadFailed:
      return VIREO_ERR_READ;
    case vro::status::kUnreadable:
    case vro::status::kFileUnreadable:
      return VIREO_ERR_UNREADABLE;
    default:
      return fallback;
  }
}
