// The marker that makes an EPUB archive a package of the product's own format: an entry
// of this exact name (case-sensitive) in the archive.
//
// Whether a book carries it is decided from the central directory alone: the library
// sorts its books by that, and its cache keeps that answer. Opening a book asks more: the
// marker's local header must be readable too before the book goes to the package engine.
// The two answers differ for some archives, both ways (package_marker_test pins them):
// - one that lists the marker with a local header that is damaged, lies past the end of
//   the file, or belongs to an entry flagged encrypted is shown as a package and opens
//   as a plain EPUB;
// - one behind bytes that its offsets count (a self-extractor's shape) and that do not
//   begin with "PK" is shown as plain although its marker reads; the open keeps it from
//   the engine all the same, since the archive does not start the file.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <string_view>

namespace vizavev::vireo {

inline constexpr std::string_view kPackageMarkerEntry = "META-INF/vireodrm.pkgdna";

// The file `path` (a relative path taken from the folder `dir`, as base::open_for_reading
// takes it) is a ZIP archive whose central directory lists the marker entry. False for a
// file that cannot be read as a ZIP archive or does not start with "PK". Reads no entry
// data and no local header. The common shape (the end record in the last 22 bytes, no
// comment, no ZIP64, a directory of at most a megabyte) is read straight from the file's
// tail; any other is left to the full ZIP reader, which indexes every entry and takes
// several times as long, within what one open of a book may hold.
bool carries_package_marker(const std::filesystem::path& path, int dir = AT_FDCWD);

}  // namespace vizavev::vireo
