// Packaged Readium Web Publications: a ZIP holding "manifest.json" at its root.
#pragma once

#include <string>

#include "book.h"
#include "util/result.h"
#include "zip/zip_archive.h"

namespace vizavev::formats {

// Reads the packaged publication in `archive`, opened from `path` (kept as the Book's
// source path). The archive stays owned by the caller.
Result<Book> open_packaged_manifest(const zip::Archive& archive, const std::string& path);

}  // namespace vizavev::formats
