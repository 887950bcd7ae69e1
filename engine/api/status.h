// The engine's status codes: what a facade, a resource or the per-thread error state
// holds after a failure (0 = success). They travel as signed 32-bit ints, so the codes
// above 0x7FFFFFFF are negative in that type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/api/vireo_api.h"

namespace vro::status {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotOpen = 18;                           // "EPUB is not open"
inline constexpr std::int32_t kNoSuchResource = 20;                    // not in the package or manifest
inline constexpr std::int32_t kUnreadable = 22;                        // not a readable package, runtime error
inline constexpr std::int32_t kFileUnreadable = 32;                    // "Input file is can't read."
inline constexpr std::int32_t kNoData = VIREO_STATUS_NO_DATA;          // no data at load, no inner stream
inline constexpr std::int32_t kSizeFailed = 6144;                      // exception while asking the size
inline constexpr std::int32_t kReadFailed = VIREO_STATUS_READ_FAILED;  // no data on the first read, exception
inline constexpr std::int32_t kBadInput = static_cast<std::int32_t>(0xD1000009u);
inline constexpr std::int32_t kDecompressFailed = static_cast<std::int32_t>(0xD1000027u);
inline constexpr std::int32_t kException = static_cast<std::int32_t>(0xCCCC0000u);
// META-INF/encryption.xml is there but cannot be read.
inline constexpr std::int32_t kUnreadableEncryption = VIREO_STATUS_UNREADABLE_ENCRYPTION;

}  // namespace vro::status

// The flat interface's return code for an engine status: 4 for a resource that is missing
// or yields nothing, 9 for an unreadable package or file (its encryption.xml included),
// `fallback` for every other status (the caller's own code: 3 when opening, 4 when
// reading).
int vireo_map_status(int status, int fallback);

// Stores `text` as the calling thread's last error text, what vireo_last_error returns
// until the thread's next call into the flat interface. The status code is left as it is.
void vireo_set_last_error(const std::string& text);
