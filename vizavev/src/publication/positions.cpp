#include "vizavev/publication/positions.h"

#include <algorithm>
#include <utility>

#include "publication/measure_positions.h"
#include "publication/paths.h"

namespace vizavev::publication {
namespace {

const base::Json& member_or_null(const base::Json& item, const char* key) {
  static const base::Json kNull;
  if (!item.is_object()) return kNull;
  const auto it = item.find(key);
  return it == item.end() ? kNull : *it;
}

// The archive path an item's "href" names; empty when it has no string href.
std::string item_path(const base::Json& item) {
  const base::Json& href = member_or_null(item, "href");
  return zip_entry_path(href.is_string() ? href.get_ref<const std::string&>() : std::string());
}

// One shared algorithm for both builders; `size_of` gives an item's size in bytes.
template <class SizeOf>
PositionsList build_positions(const base::Json& reading_order, SizeOf size_of) {
  if (!reading_order.is_array()) return PositionsList();
  std::vector<PositionsList::Item> items;
  items.reserve(reading_order.size());
  uint64_t total = 0;
  for (const base::Json& item : reading_order) {
    const uint64_t budget = total < kMaxPositions ? kMaxPositions - total : 0;
    const uint64_t n = std::max<uint64_t>(1, std::min(size_of(item_path(item)) >> 10, budget));
    items.push_back({member_or_null(item, "href"), member_or_null(item, "type"), n});
    total += n;
  }
  return PositionsList(std::move(items));
}

double fraction(uint64_t part, uint64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

}  // namespace

PositionsList::PositionsList(std::vector<Item> items) : items_(std::move(items)) {
  for (const Item& item : items_) total_ += item.count;
}

base::Json PositionsList::to_json() const {
  base::Json positions = base::Json::array();
  positions.get_ref<base::Json::array_t&>().reserve(total_);
  uint64_t emitted = 0;
  for (const Item& item : items_) {
    for (uint64_t j = 0; j < item.count; ++j) {
      positions.push_back({
          {"href", item.href},
          {"type", item.type},
          {"locations",
           {
               {"position", emitted + 1},
               {"progression", fraction(j, item.count)},
               {"totalProgression", fraction(emitted, total_)},
           }},
      });
      ++emitted;
    }
  }
  return base::Json{{"positions", std::move(positions)}, {"total", total_}};
}

const std::string& PositionsList::text() const {
  std::call_once(text_->once, [this] { text_->value = write_text(); });
  return text_->value;
}

std::string PositionsList::write_text() const {
  // Members in the order to_json_text writes them (ascending keys), values written by
  // the same code as there, so that the bytes are the same.
  std::string out = R"({"positions":[)";
  uint64_t emitted = 0;
  for (const Item& item : items_) {
    const std::string head = R"({"href":)" + base::to_json_text(item.href) + R"(,"locations":{"position":)";
    const std::string tail = R"(},"type":)" + base::to_json_text(item.type) + "}";
    for (uint64_t j = 0; j < item.count; ++j) {
      if (emitted > 0) out += ',';
      out += head;
      out += std::to_string(emitted + 1);
      out += R"(,"progression":)";
      base::append_json_number(out, fraction(j, item.count));
      out += R"(,"totalProgression":)";
      base::append_json_number(out, fraction(emitted, total_));
      out += tail;
      ++emitted;
    }
  }
  out += R"(],"total":)";
  out += std::to_string(total_);
  out += '}';
  return out;
}

PositionsList positions_list(const base::Json& reading_order, const zip::Archive& archive) {
  // The central directory holds every size: no local header is read, so a book of
  // thousands of chapters costs no read per chapter. An encrypted entry counts as absent.
  return build_positions(reading_order, [&](const std::string& path) -> uint64_t {
    const zip::Entry* entry = archive.find(path);
    return entry && !entry->encrypted ? entry->size : 0;
  });
}

PositionsList positions_list_from_sizes(const base::Json& reading_order,
                                        const std::unordered_map<std::string, std::string>& generated) {
  return build_positions(reading_order, [&](const std::string& path) -> uint64_t {
    const auto it = generated.find(path);
    return it == generated.end() ? 0 : it->second.size();
  });
}

}  // namespace vizavev::publication
