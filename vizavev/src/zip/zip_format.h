// The ZIP format's records as the readers of this module meet them: their signatures and
// fixed sizes, and their little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vizavev::zip {

inline constexpr uint32_t kEocdSignature = 0x06054b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kZip64EocdSignature = 0x06064b50;
inline constexpr uint32_t kCentralSignature = 0x02014b50;
inline constexpr uint32_t kLocalSignature = 0x04034b50;
inline constexpr size_t kEocdSize = 22;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kZip64EocdSize = 56;
inline constexpr size_t kCentralSize = 46;
inline constexpr size_t kLocalSize = 30;
inline constexpr size_t kMaxComment = 0xffff;

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
inline uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

}  // namespace vizavev::zip
