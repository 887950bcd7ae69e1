// The EPUB reader: EPUB 2 and 3 read from the ZIP or, for packages marked for it,
// through the package engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vizavev/book.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/codec/encryption.h"
#include "vizavev/vireo/vireo_handle.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::epub {

// Reads the EPUB file at `path` into a Book; the error text is shown to the user as is.
// A package marked with "META-INF/vireodrm.pkgdna" is also opened by the package engine,
// provided its archive begins at the file's first byte (a file with anything in front of
// its archive never reaches the engine); when the engine refuses it, or it is not handed
// over, the book is served from the ZIP and Book.vireo_error says why.
base::Result<Book> parse(const std::string& path);

// The same for `archive`, already opened from `path` into `account` (so its directory is
// not read again, and is held there), all the open holds at once held in that account
// (what the engine keeps of a package it opened too), the open refused with the text of
// what found it too small.
base::Result<Book> parse(const std::string& path, zip::Archive archive, base::OpenAccount& account);

// One document of the package being read: through the engine when `handle` is set and
// `path` is a protected resource, else straight from `archive`. Either way a document
// above the ceiling that every reader of a book applies (base/book_limits.h) is refused
// with "문서가 너무 큽니다: ...", through the engine before it is read when its declared
// length or its entry's size tells.
base::Result<std::string> read_package_entry(const zip::Archive& archive, std::string_view path,
                                             const codec::EncryptionMaps& encryption,
                                             const std::shared_ptr<vireo::VireoHandle>& handle);

}  // namespace vizavev::epub
