// The EPUB reader: EPUB 2 and 3 read from the ZIP or, for packages marked for it,
// through the package engine.
#pragma once

#include <string>

#include "book.h"
#include "util/result.h"

namespace vizavev::epub {

// Reads the EPUB file at `path` into a Book; the error text is shown to the user as is.
Result<Book> parse(const std::string& path);

}  // namespace vizavev::epub
