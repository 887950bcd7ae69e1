// W3C Lightweight Packaging Format audiobooks: a ZIP holding "publication.json".
#pragma once

#include <string>

#include "book.h"
#include "util/result.h"
#include "zip/zip_archive.h"

namespace vizavev::formats {

// Reads the LPF audiobook in `archive`, opened from `path` (kept as the Book's source
// path). The archive stays owned by the caller.
Result<Book> open_lpf(const zip::Archive& archive, const std::string& path);

}  // namespace vizavev::formats
