// Measuring the reading-order items of a publication for its positions list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vizavev/publication/positions.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::publication {

// The size by which the item `href` names is measured: the length `declared` holds for
// its archive path (zip_entry_path; the OriginalLength encryption.xml declares for a
// resource the package stores compressed, given for books read through the package
// engine), else the uncompressed size the central directory of
// `archive` records for that entry; 0 when there is no such entry or it is encrypted.
// Either is taken at most as large as the entry's data can give: a stored entry its own
// size, a compressed one 1032 times its compressed size (the most deflate can expand,
// so no real book is measured otherwise). A small file whose directory or encryption.xml
// lies cannot make a long list. Neither entry data nor local headers are read.
uint64_t entry_size(const zip::Archive& archive, std::string_view href,
                    const std::unordered_map<std::string, uint64_t>* declared = nullptr);

}  // namespace vizavev::publication
