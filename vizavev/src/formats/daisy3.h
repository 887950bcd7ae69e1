// DAISY 3 books, found by their package (.opf) entry; DTBook text is served converted.
#pragma once

#include <string>

#include "book.h"
#include "util/result.h"
#include "zip/zip_archive.h"

namespace vizavev::formats {

// Reads the DAISY 3 book in `archive`, opened from `path` (kept as the Book's source
// path), whose package document is the entry `opf_entry` (its stored name). The archive
// stays owned by the caller.
Result<Book> open_daisy3(const zip::Archive& archive, const std::string& path,
                         const std::string& opf_entry);

}  // namespace vizavev::formats
