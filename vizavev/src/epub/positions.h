// The Readium positions list: one position per 1024 bytes of each reading-order item, at
// least one per item, computed once when a publication is read. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "util/json.h"
#include "zip/zip_archive.h"

namespace vizavev::epub {

// The most positions one publication gets (1 GiB of content). Sizes come from the
// archive's directory, which the file's author controls; past this budget every further
// item gets its one position, so a forged size cannot exhaust memory.
inline constexpr uint64_t kMaxPositions = 1'048'576;

// {"positions": [...], "total": n} for `reading_order` (an array of link objects; anything
// else counts as no items), each item sized by the uncompressed size that `archive`
// records for the entry its "href" names (0 when there is no such readable entry). No
// entry data is read.
Json positions_json(const Json& reading_order, const zip::Archive& archive);

// The same, each item sized by the length of the document `generated` holds under its
// archive path (0 when absent).
Json positions_json_from_sizes(const Json& reading_order,
                               const std::unordered_map<std::string, std::string>& generated);

// {"positions": [], "total": 0}, for publications with nothing to measure.
Json empty_positions_json();

}  // namespace vizavev::epub
