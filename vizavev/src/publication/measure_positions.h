// Measuring the reading-order items of a publication for its positions list.
#pragma once

#include <cstdint>
#include <string_view>

#include "vizavev/publication/positions.h"
#include "zip/zip_archive.h"

namespace vizavev::publication {

// The size by which the item `href` names is measured: the uncompressed size the central
// directory of `archive` records for the entry zip_entry_path(href) names; 0 when there is
// no such entry or it is encrypted. Neither entry data nor local headers are read.
uint64_t entry_size(const zip::Archive& archive, std::string_view href);

}  // namespace vizavev::publication
