#include "engine/api/sdk.h"

#include <memory>
#include <mutex>

#include "engine/startup/initialize_sdk.h"
#include "engine/filter/decompress_filter.h"
#include "engine/startup/filter_bridge.h"

namespace vro::sdk {

void initialize() {
  InitializeSdk();
  static std::once_flag once;
  std::call_once(once, [] {
    // An item that does not inflate yields no bytes, which the resource reports as a
    // failure with the item's declared size.
    FilterBridge::RegisterFilter(std::make_shared<filter::DecompressFilterVireo>(), {});
  });
}

}  // namespace vro::sdk
