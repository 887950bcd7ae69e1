#include "vizavev/formats/packaged.h"

#include <algorithm>
#include <optional>

#include "vizavev/publication/manifest.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/measure_positions.h"
#include "base/book_limits.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

// The self and position-list links, taken from the manifest builder so that every format
// carries the very same two links.
const base::Json& book_server_links() {
  static const base::Json links = [] {
    base::OpenAccount account;
    return base::Json::parse(publication::ManifestWriter({}, account).finish().value())["links"];
  }();
  return links;
}

// The links of the package's own "links" array that the book server's two links replace:
// objects whose "rel" is the string "self" or the position-list relation (a "rel" of any
// other kind keeps its element). Told of each element as the manifest is read, so that a
// "links" array of millions builds no tree; a later "links" member replaces an earlier
// one, as it does in the manifest.
class ServerLinks {
 public:
  void add(std::string_view key, size_t index, const std::vector<base::JsonMember>* members) {
    if (key != "links") return;
    if (index == 0) replaced_.clear();
    if (members && is_server_link(*members)) replaced_.push_back(index);
  }

  // The links array: the elements of `links` (the "links" member as read, or nothing when
  // it is no array) that are not replaced, then the server's two links.
  std::string links(std::optional<std::string_view> links) const {
    static const std::string server_links = base::to_json_text(book_server_links());
    std::string out = "[";
    if (links) {
      size_t index = 0;
      auto replaced = replaced_.begin();
      base::for_each_json_element(*links, [&](std::string_view element) {
        if (replaced != replaced_.end() && *replaced == index) {
          ++replaced;
        } else {
          out += element;
          out += ',';
        }
        ++index;
      });
    }
    return out += std::string_view(server_links).substr(1);
  }

 private:
  static bool is_server_link(const std::vector<base::JsonMember>& members) {
    static const std::string self = base::to_json_text(base::Json("self"));
    static const std::string position_list = base::to_json_text(book_server_links()[1]["rel"]);
    for (const base::JsonMember& member : members) {
      if (member.key == "rel") return member.value == self || member.value == position_list;
    }
    return false;
  }

  std::vector<size_t> replaced_;  // indices in the array, ascending
};

// The string a JSON text holds, or nothing when it holds another value.
std::optional<std::string> string_in(std::string_view json_text) {
  if (!json_text.starts_with('"')) return std::nullopt;
  if (json_text.find('\\') == std::string_view::npos) return std::string(json_text.substr(1, json_text.size() - 2));
  auto value = base::parse_json_strict(json_text);
  return value.ok() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// The positions of the manifest's reading order, measured as its items go by while the
// manifest is read, when every item is an object whose "type" is a string naming HTML.
// A later "readingOrder" member replaces an earlier one, as it does in the manifest.
class ReadingOrderPositions {
 public:
  explicit ReadingOrderPositions(const zip::Archive& archive) : archive_(archive) {}

  void add(std::string_view key, size_t index, const std::vector<base::JsonMember>* members) {
    if (key != "readingOrder") return;
    if (index == 0) {
      positions_ = {};
      all_html_ = true;
    }
    if (!all_html_) return;
    const base::JsonMember *href = nullptr, *type = nullptr;
    if (members) {
      for (const base::JsonMember& member : *members) {
        if (member.key == "href") href = &member;
        if (member.key == "type") type = &member;
      }
    }
    const std::optional<std::string> type_text = type ? string_in(type->value) : std::nullopt;
    if (!type_text || type_text->find("html") == std::string::npos) {
      all_html_ = false;
      positions_ = {};
      return;
    }
    const std::string path = href ? string_in(href->value).value_or("") : std::string();
    positions_.add_texts(href ? std::string_view(href->value) : "null", type->value,
                         publication::entry_size(archive_, path));
  }

  // The positions, or none when an item is not HTML.
  publication::PositionsList take() && { return all_html_ ? std::move(positions_) : publication::PositionsList(); }

 private:
  const zip::Archive& archive_;
  publication::PositionsList positions_;
  bool all_html_ = true;
};

// "manifest.json", read as text member by member, so that a reading order of a million
// items builds no tree; its bytes go once it is read. What it is rewritten into, about as
// long, is held in `held` while the caller keeps it.
base::Result<base::RewrittenJson> read_manifest(const zip::Archive& archive, ReadingOrderPositions& positions,
                                                ServerLinks& server_links, base::Held& held) {
  constexpr std::string_view kName = "manifest.json";
  TRY_ASSIGN(const std::string bytes, publication::read_entry(archive, kName));
  if (!held.grow(2 * bytes.size())) {
    return base::check_document_size(kName, 2 * bytes.size(), held.account()->left()).take_error();
  }
  const auto watch = [&](std::string_view key, size_t index, const auto* members) {
    positions.add(key, index, members);
    server_links.add(key, index, members);
  };
  auto read =
      base::rewrite_json_strict(bytes, watch, base::kStrictJsonDepth, base::kMaxJsonMembers, base::kManifestCeiling);
  held.shrink(bytes.size());
  if (!read.ok()) return base::err("manifest.json 파싱 실패: " + read.error());
  return read;
}

// The member `key` of `members` (sorted by key), or null.
base::JsonMember* find_member(std::vector<base::JsonMember>& members, std::string_view key) {
  const auto it = std::lower_bound(members.begin(), members.end(), key,
                                   [](const base::JsonMember& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

base::Result<Book> open_packaged_manifest(const zip::Archive& archive, const std::string& path,
                                          base::OpenAccount& account) {
  ReadingOrderPositions positions(archive);
  ServerLinks server_links;
  base::Held held(account);
  TRY_ASSIGN(base::RewrittenJson manifest, read_manifest(archive, positions, server_links, held));
  // A manifest of null is an empty one; any other value that is no object is refused.
  if (!manifest.is_object && manifest.text != "null") {
    return base::err("manifest.json 파싱 실패: top-level value is not an object");
  }
  std::vector<base::JsonMember>& members = manifest.members;

  base::JsonMember* old_links = find_member(members, "links");
  std::string links = server_links.links(old_links && old_links->value.starts_with('[')
                                             ? std::optional<std::string_view>(old_links->value)
                                             : std::nullopt);
  if (!old_links) {
    // One member more than the book gave: publication::kMaxManifestMembers allows for it.
    base::JsonMember added{"links", ""};
    const auto at = std::lower_bound(members.begin(), members.end(), added.key,
                                     [](const base::JsonMember& m, const std::string& k) { return m.key < k; });
    old_links = &*members.insert(at, std::move(added));
  }
  old_links->value = std::move(links);

  const base::JsonMember* reading_order = find_member(members, "readingOrder");
  if (!reading_order || !reading_order->value.starts_with('[') || reading_order->value == "[]") {
    return base::err("readingOrder 비어 있음");
  }

  Book book;
  book.source = ZipSource{path};
  book.positions = std::move(positions).take();
  uint64_t positions_held = 0;
  TRY(publication::hold_positions(book.positions, positions_held, account));
  // The manifest the book keeps is about as long as what it is made of, and made beside
  // it; then it alone stays held.
  if (!held.grow(held.bytes())) return base::check_manifest_text(held.bytes(), account.left()).take_error();
  book.manifest = base::json_object_text(members);
  held.shrink(held.bytes());
  if (!account.take(book.manifest.capacity())) {
    return base::check_manifest_text(book.manifest.capacity(), account.left()).take_error();
  }
  return book;
}

}  // namespace vizavev::formats
