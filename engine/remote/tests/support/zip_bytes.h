// ZIP files as bytes, for serving from the loopback server.
#pragma once

#include <string>
#include <vector>

#include "test_support/zip_fixture.h"

namespace vro::testing {

inline std::string ZipBytes(const std::vector<ZipEntry>& entries) { return test_support::ZipWriter(entries).bytes(); }

}  // namespace vro::testing
