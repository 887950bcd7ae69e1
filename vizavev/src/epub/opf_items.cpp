/*
 * Keeps a package's manifest items compactly. add() appends each item's id, joined href, media
 * type and properties back to back in one text, keeps their lengths in a Record, and maps the id
 * to that record's number in a StringIndex. The text and the records grow only through room that
 * held_ gets from the open's account. item() and find() read back through the same offsets.
 */
#include "vizavev/epub/opf_items.h"

#include <algorithm>

#include "base/book_limits.h"
#include "vizavev/publication/paths.h"

namespace vizavev::epub {

// Each round skips white space, then compares the run up to the next white space; min turns the
// npos of the last token into the rest of the list. For "nav  svg" and "svg", "nav" fails, the two
// spaces are skipped, and "svg" matches.
bool has_token(std::string_view list, std::string_view token) {
  constexpr std::string_view kSpace = " \t\r\n";
  while (!list.empty()) {
    const size_t start = list.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    const size_t end = std::min(list.find_first_of(kSpace), list.size());
    if (list.substr(0, end) == token) return true;
    list.remove_prefix(end);
  }
  return false;
}

bool OpfItem::has_property(std::string_view token) const { return has_token(properties, token); }

base::Status OpfItems::add(const xml::Element& element, std::string_view opf_dir) {
  const auto id = element.attr("id");
  const auto href = element.attr("href");
  const auto media_type = element.attr("media-type");
  // An item lacking any of the three is skipped with success, not an error, and takes no place in
  // the order.
  if (!id || !href || !media_type) return {};
  const std::string_view properties = element.attr("properties").value_or("");
  const std::string joined = publication::join_normalize(opf_dir, *href);
  hrefs_ += joined.size();
  TRY(base::check_manifest_text(hrefs_));
  const size_t bytes = id->size() + joined.size() + media_type->size() + properties.size();
  // What the items would hold past what the account has left for them.
  const auto refused = [&] { return base::refusal(held_, base::check_manifest_text); };
  if (!base::make_room(text_, bytes, held_) || !base::make_room(records_, 1, held_)) return refused();
  const Record record{static_cast<uint32_t>(text_.size()),      static_cast<uint32_t>(id->size()),
                      static_cast<uint32_t>(joined.size()),     static_cast<uint32_t>(media_type->size()),
                      static_cast<uint32_t>(properties.size()), 0};
  text_.append(*id).append(joined).append(*media_type).append(properties);
  records_.push_back(record);
  std::optional<uint32_t> replaced;
  const auto id_of = [this](uint32_t n) { return this->id_of(n); };
  // If the index cannot grow, the new record and its text are taken back, leaving the items as
  // they were before this call.
  if (!ids_.put(*id, static_cast<uint32_t>(records_.size() - 1), id_of, held_, replaced)) {
    records_.pop_back();
    text_.resize(record.at);
    return refused();
  }
  // The earlier item keeps its place in the order but is flagged, so find() now reaches the new
  // one while item() still gives the old.
  if (replaced) records_[*replaced].replaced = 1;
  return {};
}

OpfItem OpfItems::item(size_t n) const {
  const Record& r = records_[n];
  // The four strings lie back to back from r.at; for id "c1", href "a.xhtml", media type
  // "text/html" and no properties, the views cover offsets 0–2, 2–9, 9–18 and an empty tail.
  const std::string_view text(text_.data() + r.at, r.id + r.href + r.media_type + r.properties);
  return {text.substr(0, r.id), text.substr(r.id, r.href), text.substr(r.id + r.href, r.media_type),
          text.substr(r.id + r.href + r.media_type)};
}

std::optional<size_t> OpfItems::find(std::string_view id) const {
  return ids_.find(id, [this](uint32_t n) { return id_of(n); });
}

base::Result<OpfItems> read_opf_items(const std::vector<xml::Element>& item_elements, std::string_view opf_dir,
                                      base::OpenAccount& account) {
  OpfItems items(account);
  for (const xml::Element& element : item_elements) TRY(items.add(element, opf_dir));
  return items;
}

}  // namespace vizavev::epub
