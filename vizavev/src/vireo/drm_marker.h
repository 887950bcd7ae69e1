// The marker of the product's own package format as opening a book checks it
// (vizavev/vireo/package_marker.h says how this differs from carries_package_marker).
#pragma once

#include "vizavev/zip/zip_archive.h"

namespace vizavev::vireo {

// `archive` lists the marker entry and its local header is readable (no entry data is
// read); any failure gives false. Only then does a book go to the package engine.
bool carries_readable_package_marker(const zip::Archive& archive);

}  // namespace vizavev::vireo
