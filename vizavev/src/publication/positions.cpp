#include "vizavev/publication/positions.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/book_limits.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/publication/paths.h"

namespace vizavev::publication {
namespace {

// Deflate, the method of every EPUB, gives at most 258 bytes for two bits of data: no
// real entry is larger than this many times its compressed data.
constexpr uint64_t kMostDeflateExpansion = 1032;

// The bytes of one position's text besides its href, its type and its number: the members'
// keys and punctuation with the comma before it (79), and each fraction at its longest (22:
// 17 digits behind "0." and three zeros, or as 1.2345678901234567e-05).
constexpr uint64_t kPositionBytes = 79 + 2 * 22;

uint64_t decimal_digits(uint64_t n) {
  uint64_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

double fraction(uint64_t part, uint64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

// The size of the item at archive path `path`: `declared` when the package declares one
// (it stores such a resource compressed by itself, whatever the ZIP method says), else
// the directory's; at most what the entry's data can give. 0 for no entry or an
// encrypted one.
uint64_t measured_size(const zip::Archive& archive, std::string_view path, std::optional<uint64_t> declared) {
  // The central directory holds every size: no local header is read, so a book of
  // thousands of chapters costs no read per chapter.
  const zip::Entry* entry = archive.find(path);
  if (!entry || entry->encrypted) return 0;
  const uint64_t size = declared.value_or(entry->size);
  const bool compressed = declared || entry->method != 0;
  // The data lies within the file, so the product cannot overflow.
  const uint64_t data = entry->compressed_size;
  return std::min(size, compressed ? data * kMostDeflateExpansion : data);
}

}  // namespace

void PositionsList::reserve(size_t items) { items_.reserve(items_.size() + items); }

void PositionsList::add(std::string_view href, std::string_view type, uint64_t size) {
  size_t at = values_.size();
  base::append_json_string(values_, href);
  const uint32_t href_text = keep_once(at);
  at = values_.size();
  base::append_json_string(values_, type);
  push(href_text, keep_once(at), size);
}

void PositionsList::add_texts(std::string_view href_json, std::string_view type_json, uint64_t size) {
  size_t at = values_.size();
  values_ += href_json;
  const uint32_t href_text = keep_once(at);
  at = values_.size();
  values_ += type_json;
  push(href_text, keep_once(at), size);
}

uint64_t PositionsList::held_bytes() const {
  return items_.capacity() * sizeof(Item) + values_.capacity() + spans_.capacity() * sizeof(Span) + distinct_.bytes();
}

uint32_t PositionsList::keep_once(size_t at) {
  const std::string_view text = std::string_view(values_).substr(at);
  const auto kept = [&](uint32_t n) {
    values_.resize(at);
    return n;
  };
  // Most items share their type with the item before them, and a spine that repeats a
  // chapter repeats it in a row: those need no lookup.
  if (!items_.empty()) {
    for (const uint32_t n : {items_.back().href, items_.back().type}) {
      if (value(n) == text) return kept(n);
    }
  }
  const auto value_of = [this](uint32_t n) { return value(n); };
  if (const std::optional<uint32_t> n = distinct_.find(text, value_of)) return kept(*n);
  const auto n = static_cast<uint32_t>(spans_.size());
  spans_.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(text.size())});
  // The list is held by the open's account as a whole (held_bytes()), not slot by slot.
  base::Held counted;
  std::optional<uint32_t> replaced;
  distinct_.put(value(n), n, value_of, counted, replaced);
  return n;
}

void PositionsList::push(uint32_t href, uint32_t type, uint64_t size) {
  const uint64_t budget = total_ < kMaxPositions ? kMaxPositions - total_ : 0;
  const Item item{href, type, std::max<uint64_t>(1, std::min(size >> 10, budget))};
  total_ += item.count;
  // No position's number has more digits than the last one's.
  text_bound_ += item.count * (kPositionBytes + decimal_digits(total_) + spans_[href].size + spans_[type].size);
  items_.push_back(item);
}

const std::string& PositionsList::text() const {
  std::call_once(text_->once, [this] { text_->value = write_text(); });
  return text_->value;
}

std::string PositionsList::write_text() const {
  // Members in ascending key order; numbers written as base::to_json_text writes them.
  // Room for the longest text the list can give is made at once, so a long list is never
  // copied as it grows.
  std::string out;
  out.reserve(text_bound_);
  out += R"({"positions":[)";
  uint64_t emitted = 0;
  char number[24];
  for (const Item& item : items_) {
    const std::string_view href = value(item.href);
    const std::string_view type = value(item.type);
    for (uint64_t j = 0; j < item.count; ++j) {
      if (emitted > 0) out += ',';
      out += R"({"href":)";
      out += href;
      out += R"(,"locations":{"position":)";
      out.append(number, std::to_chars(number, number + sizeof number, emitted + 1).ptr);
      out += R"(,"progression":)";
      base::append_json_number(out, fraction(j, item.count));
      out += R"(,"totalProgression":)";
      base::append_json_number(out, fraction(emitted, total_));
      out += R"(},"type":)";
      out += type;
      out += '}';
      ++emitted;
    }
  }
  out += R"(],"total":)";
  out += std::to_string(total_);
  out += '}';
  return out;
}

uint64_t entry_size(const zip::Archive& archive, std::string_view href) {
  // Most hrefs are their own archive path: no copy for them.
  if (is_archive_path(href)) return measured_size(archive, href, std::nullopt);
  return measured_size(archive, zip_entry_path(href), std::nullopt);
}

base::Status hold_positions(const PositionsList& positions, uint64_t& held, base::OpenAccount& account) {
  const uint64_t holds = positions.held_bytes();
  if (holds <= held) return {};
  if (!account.take(holds - held)) return base::check_positions_text(holds, held + account.left());
  held = holds;
  return {};
}

EngineItemSizes::EngineItemSizes(const zip::Archive& archive,
                                 const std::unordered_map<std::string, uint64_t>& declared)
    : archive_(archive), declared_(declared), left_(base::expansion_limit(archive.file_size())) {}

uint64_t EngineItemSizes::size_of(std::string_view href) {
  std::string path = zip_entry_path(href);
  std::optional<uint64_t> declared;
  if (const auto length = declared_.find(path); length != declared_.end()) declared = length->second;
  const uint64_t size = measured_size(archive_, path, declared);
  if (counted_.contains(path)) return size;
  if (size > left_) return 0;
  left_ -= size;
  counted_.insert(std::move(path));
  return size;
}

}  // namespace vizavev::publication
