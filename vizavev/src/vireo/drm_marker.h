// The marker of the product's own package format inside an EPUB archive.
#pragma once

#include "zip/zip_archive.h"

namespace vizavev::vireo {

// True when `archive` holds a readable local header for the entry named exactly
// "META-INF/vireodrm.pkgdna" (case-sensitive); any failure gives false. Reads no entry data.
bool is_vireo_drm(const zip::Archive& archive);

}  // namespace vizavev::vireo
