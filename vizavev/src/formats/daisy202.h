// DAISY 2.02 talking books, found by their ncc.html.
#pragma once

#include <string>

#include "book.h"
#include "util/result.h"
#include "zip/zip_archive.h"

namespace vizavev::formats {

// Reads the DAISY 2.02 book in `archive`, opened from `path` (kept as the Book's source
// path), whose navigation control centre is the entry `ncc_entry` (its stored name).
// The archive stays owned by the caller.
Result<Book> open_daisy202(const zip::Archive& archive, const std::string& path,
                           const std::string& ncc_entry);

}  // namespace vizavev::formats
