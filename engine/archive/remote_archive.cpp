/*
 * Opening a ZIP package over HTTP always fails, with a StrException that names the path.
 */
#include "engine/archive/remote_archive.h"

#include "engine/archive/str_exception.h"

namespace vro {

std::unique_ptr<Archive> OpenRemoteArchive(const std::string& path) {
  throw StrException("ZIP packages over HTTP are not supported yet - " + path);
}

}  // namespace vro
