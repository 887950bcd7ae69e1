// Building a publication's positions list when it is read: each reading-order item
// measured by the size of the entry it names.
#pragma once

#include <string>
#include <unordered_map>

#include "base/json.h"
#include "vizavev/publication/positions.h"
#include "zip/zip_archive.h"

namespace vizavev::publication {

// The positions of `reading_order` (an array of link objects; anything else counts as no
// items), each item sized by the uncompressed size that the central directory of `archive`
// records for the entry its "href" names (0 when there is no such entry or it is
// encrypted). Neither entry data nor local headers are read.
PositionsList positions_list(const base::Json& reading_order, const zip::Archive& archive);

// The same, each item sized by the length of the document `generated` holds under its
// archive path (0 when absent).
PositionsList positions_list_from_sizes(const base::Json& reading_order,
                                        const std::unordered_map<std::string, std::string>& generated);

}  // namespace vizavev::publication
