// The factory of the ZIP-over-HTTP archive kind.
#pragma once

#include <memory>
#include <string>

#include "engine/archive/archive.h"

namespace vro {

// The archive of a ZIP package on an HTTP server, named by `path` (a URL, a request
// file or a request text). Failures throw StrException.
std::unique_ptr<Archive> OpenRemoteArchive(const std::string& path);

}  // namespace vro
