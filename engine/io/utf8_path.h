// How the engine hands file paths to the operating system and to libzip. Paths are
// UTF-8 byte strings on this platform, so both pass them on unchanged; they are the one
// place to change where that does not hold.
#pragma once

#include <cstdio>
#include <string>

namespace vro {

namespace io {
// stdio's fopen; null with errno EINVAL when either argument is null.
std::FILE* fopen_utf8(const char* path, const char* mode);
}  // namespace io

// The path as libzip expects it.
std::string EnsureUtf8Path(const std::string& path);

}  // namespace vro
