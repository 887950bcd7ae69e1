/*
 * Builds the Readium positions list in two passes over the reading order. The first pass sets each
 * item's position count from its size in bytes. The second writes one object per position with its
 * 1-based number and its progress within the item and the whole book. The two public builders
 * differ only in where sizes come from: the archive directory or the generated documents.
 */
#include "epub/positions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "epub/paths.h"

namespace vizavev::epub {
namespace {

const Json& member_or_null(const Json& item, const char* key) {
  // A static null gives a lasting reference for non-object items and missing keys, which then
  // appear in positions as null.
  static const Json kNull;
  if (!item.is_object()) return kNull;
  const auto it = item.find(key);
  return it == item.end() ? kNull : *it;
}

// The archive path an item's "href" names; empty when it has no string href.
std::string item_path(const Json& item) {
  const Json& href = member_or_null(item, "href");
  return zip_entry_path(href.is_string() ? href.get_ref<const std::string&>() : std::string());
}

// One shared algorithm for both builders; `size_of` gives an item's size in bytes.
template <class SizeOf>
Json build_positions(const Json& reading_order, SizeOf size_of) {
  if (!reading_order.is_array()) return empty_positions_json();
  std::vector<uint64_t> counts;
  counts.reserve(reading_order.size());
  uint64_t total = 0;
  for (const Json& item : reading_order) {
    const uint64_t budget = total < kMaxPositions ? kMaxPositions - total : 0;
    // A 5000-byte item gets 5000>>10 = 4 positions and a 500-byte one gets 1; once total reaches
    // kMaxPositions the budget is 0 and each later item still gets its one.
    const uint64_t n = std::max<uint64_t>(1, std::min(size_of(item_path(item)) >> 10, budget));
    counts.push_back(n);
    total += n;
  }

  Json positions = Json::array();
  positions.get_ref<Json::array_t&>().reserve(total);
  uint64_t emitted = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const Json& href = member_or_null(reading_order[i], "href");
    const Json& type = member_or_null(reading_order[i], "type");
    const uint64_t n = counts[i];
    for (uint64_t j = 0; j < n; ++j) {
      // Every item has at least one position, so total is never zero here; items of 2 and 1
      // positions give progression 0, 0.5, 0 and totalProgression 0, 1/3, 2/3.
      positions.push_back({
          {"href", href},
          {"type", type},
          {"locations",
           {
               {"position", emitted + 1},
               {"progression", static_cast<double>(j) / static_cast<double>(n)},
               {"totalProgression", static_cast<double>(emitted) / static_cast<double>(total)},
           }},
      });
      ++emitted;
    }
  }
  return Json{{"positions", std::move(positions)}, {"total", total}};
}

}  // namespace

Json positions_json(const Json& reading_order, const zip::Archive& archive) {
  return build_positions(reading_order, [&](const std::string& path) -> uint64_t {
    auto entry = archive.locate(path);
    // A missing or unreadable entry counts as 0 bytes, which still yields one position.
    return entry.ok() ? (*entry)->size : 0;
  });
}

Json positions_json_from_sizes(const Json& reading_order,
                               const std::unordered_map<std::string, std::string>& generated) {
  return build_positions(reading_order, [&](const std::string& path) -> uint64_t {
    const auto it = generated.find(path);
    return it == generated.end() ? 0 : it->second.size();
  });
}

Json empty_positions_json() { return Json{{"positions", Json::array()}, {"total", 0}}; }

}  // namespace vizavev::epub
