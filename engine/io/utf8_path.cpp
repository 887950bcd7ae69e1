/*
 * Passes paths to fopen and libzip unchanged; fopen_utf8 refuses null arguments with EINVAL.
 */
#include "engine/io/utf8_path.h"

#include <cerrno>

namespace vro {

std::FILE* io::fopen_utf8(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path, mode);
}

std::string EnsureUtf8Path(const std::string& path) { return path; }

}  // namespace vro
