// The marker that makes an EPUB archive a package of the product's own format: an entry
// of this exact name (case-sensitive) in the archive.
#pragma once

#include <string>
#include <string_view>

namespace vizavev::vireo {

inline constexpr std::string_view kPackageMarkerEntry = "META-INF/vireodrm.pkgdna";

// The ZIP file at `path` lists the marker entry in its central directory. False for a
// file that cannot be read as a ZIP archive. Reads no entry data.
bool lists_package_marker(const std::string& path);

}  // namespace vizavev::vireo
