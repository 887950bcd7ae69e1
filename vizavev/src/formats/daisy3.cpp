#include "vizavev/formats/daisy3.h"

#include "vizavev/publication/manifest.h"
#include "vizavev/epub/opf_items.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/publication/paths.h"
#include "vizavev/epub/toc.h"
#include "vizavev/formats/dtbook.h"
#include "base/book_limits.h"
#include "base/json.h"
#include "base/text.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

constexpr std::string_view kDtbookType = "application/x-dtbook+xml";
constexpr std::string_view kNcxType = "application/x-dtbncx+xml";

// The first element at or below `el` whose local name is "title" in any letter case.
std::optional<xml::Element> first_title(const xml::Element& el) {
  if (base::ascii_lower(el.local_name()) == "title") return el;
  for (const xml::Element& child : el.children()) {
    if (auto found = first_title(child)) return found;
  }
  return std::nullopt;
}

// The package title: the trimmed text that opens the first title element (text and
// CDATA alike), "DAISY" when there is none.
std::string package_title(const xml::Document& opf) {
  const std::optional<xml::Element> title = first_title(opf.root());
  const std::optional<std::string> text = title ? title->leading_text() : std::nullopt;
  return text ? std::string(base::trim_ws(*text)) : "DAISY";
}

// What the reader takes from the package file, whose tree is let go before any other
// document is read.
struct Package {
  std::string title;
  epub::OpfItems items;
  std::vector<uint32_t> spine;  // the number of the item each itemref names, in order
  base::Held spine_held;
};

base::Result<Package> read_package(publication::BookDocuments& documents, const std::string& opf_entry,
                                   base::OpenAccount& account) {
  TRY_ASSIGN(xml::MeasuredText text, documents.read(opf_entry));
  auto opf = xml::Document::parse(std::move(text), opf_entry, account);
  if (!opf.ok()) return base::err("OPF 파싱 실패: " + opf.error());
  TRY_ASSIGN(epub::OpfItems items, epub::read_opf_items(opf->all("item"), publication::dir_of(opf_entry), account));
  Package package{package_title(*opf), std::move(items), {}, base::Held(account)};
  for (const xml::Element& itemref : opf->all("itemref")) {
    const std::optional<std::string_view> idref = itemref.attr("idref");
    const std::optional<size_t> item = idref ? package.items.find(*idref) : std::nullopt;
    if (!item) continue;
    if (!base::make_room(package.spine, 1, package.spine_held)) {
      return base::refusal(package.spine_held, base::check_manifest_text);
    }
    package.spine.push_back(static_cast<uint32_t>(*item));
  }
  return package;
}

base::Result<Book> audio_book(publication::BookDocuments& documents, const std::string& path, const Package& package,
                              base::OpenAccount& account) {
  // A file the spine lists again adds nothing new, so each file's clips are taken once.
  DistinctPaths audio(account);
  SmilCache smil_cache(account, &audio);
  for (const uint32_t item : package.spine) {
    TRY(smil_cache.get(documents, package.items.item(item).href));
  }
  if (audio.list().empty()) return base::err("DAISY 3: dtbook도 오디오도 없음");
  publication::ManifestWriter manifest(
      {.title = package.title, .language = "und", .identifier = path, .profile = publication::kAudiobookProfile},
      account);
  for (const std::string& clip : audio.list()) manifest.add({.href = clip, .type = publication::mime_for(clip)});
  Book book;
  book.source = ZipSource{path};
  TRY_ASSIGN(book.manifest, std::move(manifest).finish());
  return book;
}

base::Result<Book> text_book(publication::BookDocuments& documents, const std::string& path, const std::string& title,
                             const epub::OpfItems& items, const std::vector<uint32_t>& dtbooks,
                             const std::optional<uint32_t>& ncx_item, base::OpenAccount& account) {
  Book book;
  book.source = ZipSource{path};
  DtbookRenames renames;
  std::unordered_map<std::string, std::string> source_of;  // generated key -> DTBook archive path
  publication::ManifestWriter manifest(
      {.title = title, .language = "und", .identifier = path, .profile = publication::kEpubProfile}, account);
  uint64_t positions_held = 0;
  for (const uint32_t n : dtbooks) {
    const epub::OpfItem dtbook = items.item(n);
    // Hrefs stay as the package wrote them; archive lookups use the decoded path.
    const std::string source = publication::zip_entry_path(dtbook.href);
    if (renames.contains(source)) continue;  // the same document listed twice
    const std::string converted = dtbook_converted_name(dtbook.href);
    std::string key = publication::zip_entry_path(converted);
    if (auto taken = source_of.find(key); taken != source_of.end()) {
      return base::err("DAISY 3: dtbook '" + taken->second + "'와 '" + source + "'의 변환 이름이 같음: " + key);
    }
    TRY_ASSIGN(xml::MeasuredText text, documents.read(source));
    TRY_ASSIGN(std::string xhtml, dtbook_to_xhtml(std::move(text), source, title, account));
    renames.emplace(source, converted);
    source_of.emplace(key, source);
    manifest.add({.href = converted, .type = "application/xhtml+xml"});
    book.positions.add(converted, "application/xhtml+xml", xhtml.size());
    TRY(publication::hold_positions(book.positions, positions_held, account));
    book.generated.emplace(std::move(key), std::move(xhtml));
  }

  // The NCX's entries are rewritten to point into the converted documents. A book whose
  // documents may not read the NCX or the SMIL files it points into is refused, and so is
  // one whose open cannot hold the points it asks of them.
  base::Status refusal;
  TRY_ASSIGN(book.manifest, std::move(manifest).finish([&](base::JsonWriter& out) {
    if (!ncx_item) return false;
    const epub::OpfItem ncx = items.item(*ncx_item);
    const std::string ncx_path = publication::zip_entry_path(ncx.href);
    auto text = documents.read(ncx_path);
    if (!text.ok()) {
      // An NCX that cannot be read leaves the book without a table of contents.
      if (text.error_kind() == base::ErrorKind::kTooLarge) refusal = text.take_error();
      return false;
    }
    // Held to what the manifest it goes into may take: a table that passes it refuses the
    // manifest.
    base::JsonWriter toc(base::kManifestCeiling, account);
    if (!epub::write_ncx_toc(toc, std::move(text).value(), ncx_path, publication::dir_of(ncx.href), account)) {
      return false;
    }
    if (toc.overflow()) {
      out.raw(toc);
      return true;
    }
    SmilCache smil_cache(account);
    refusal = daisy_nav_from_smil(toc.text(), documents, smil_cache, renames, out);
    return true;
  }));
  TRY(refusal);
  return book;
}

// The converted name for `file` (an href without fragment) when it names a DTBook.
const std::string* renamed(const DtbookRenames& renames, std::string_view file) {
  auto it = renames.find(publication::zip_entry_path(file));
  return it != renames.end() ? &it->second : nullptr;
}

// The string a JSON string literal, as the JSON writer writes it, holds.
std::string string_of(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
  return base::Json::parse(literal).get<std::string>();
}

// The SMIL point an entry's href `text` names, as views into it: one whose file part ends
// with ".smil" in any letter case.
std::optional<SmilPoint> smil_point_of(std::string_view text) {
  const SmilPoint point = split_point(text);
  const std::string_view file = point.file;
  if (file.size() < 5 || base::ascii_lower(file.substr(file.size() - 5)) != ".smil") return std::nullopt;
  return point;
}

// What an entry's href `text` becomes: an href into a SMIL file follows the text reference
// of its point into a converted document, an href to a DTBook takes its converted name,
// the fragment kept; nothing when it resolves to nothing known. Fails when the book's
// documents may not read the SMIL file.
base::Result<std::optional<std::string>> rewritten_href(const std::string& text,
                                                        publication::BookDocuments& documents, SmilCache& smil_cache,
                                                        const DtbookRenames& renames) {
  using Href = std::optional<std::string>;
  if (const std::optional<SmilPoint> point = smil_point_of(text)) {
    TRY_ASSIGN(const Smil* smil, smil_cache.get(documents, point->file));
    const std::optional<std::string> target = smil ? smil->text_of(point->fragment) : std::nullopt;
    if (!target) return Href();
    const size_t text_hash = target->find('#');
    const std::string* name = renamed(renames, std::string_view(*target).substr(0, text_hash));
    if (!name) return Href();
    return Href(*name + (text_hash == std::string::npos ? "" : target->substr(text_hash)));
  }
  const size_t hash = text.find('#');
  const std::string* name = renamed(renames, std::string_view(text).substr(0, hash));
  if (!name) return Href();
  return Href(*name + (hash == std::string::npos ? "" : text.substr(hash)));
}

// Calls `f` with where each "href" member's string of `toc`, as the JSON writer writes it,
// opens and closes (the offsets of its quotes), in order, while `f` says to go on.
template <typename F>
void for_each_href(std::string_view toc, F&& f) {
  // As the JSON writer writes it, the sequence opens a member "href" holding a string and
  // nothing else: a quote inside a string is escaped.
  constexpr std::string_view kHref = R"("href":")";
  for (size_t at = toc.find(kHref); at != std::string_view::npos;) {
    const size_t open = at + kHref.size() - 1;
    size_t close = open + 1;
    while (close < toc.size() && toc[close] != '"') close += toc[close] == '\\' ? 2 : 1;
    if (close >= toc.size() || !f(open, close)) return;
    at = toc.find(kHref, close + 1);
  }
}

}  // namespace

std::string dtbook_converted_name(std::string_view dtbook_path) {
  while (dtbook_path.ends_with(".xml")) dtbook_path.remove_suffix(4);
  return std::string(dtbook_path) + ".converted.xhtml";
}

base::Status daisy_nav_from_smil(std::string_view toc, publication::BookDocuments& documents, SmilCache& smil_cache,
                                 const DtbookRenames& renames, base::JsonWriter& out) {
  if (!toc.starts_with('[')) {
    out.raw(toc);
    return {};
  }
  // The points the entries ask of each SMIL file, asked for before any is read.
  base::Status status;
  for_each_href(toc, [&](size_t open, size_t close) {
    const std::string href = string_of(toc.substr(open, close + 1 - open));
    const std::optional<SmilPoint> point = smil_point_of(href);
    if (point && point->fragment) status = smil_cache.want(point->file, *point->fragment);
    return status.ok();
  });
  TRY(status);
  out.raw(toc.substr(0, 1));
  size_t copied = 1;
  std::string rewritten;
  for_each_href(toc, [&](size_t open, size_t close) {
    if (out.overflow()) return false;
    const std::string_view literal = toc.substr(open, close + 1 - open);
    out.raw_piece(toc.substr(copied, open - copied));
    copied = close + 1;
    auto href = rewritten_href(string_of(literal), documents, smil_cache, renames);
    if (!href.ok()) {
      status = href.take_error();
      return false;
    }
    if (*href) {
      rewritten.clear();
      base::append_json_string(rewritten, **href);
      out.raw_piece(rewritten);
    } else {
      out.raw_piece(literal);
    }
    return true;
  });
  out.raw_piece(toc.substr(copied));
  return status;
}

base::Result<Book> open_daisy3(const zip::Archive& archive, const std::string& path, const std::string& opf_entry,
                               base::OpenAccount& account) {
  publication::BookDocuments documents(archive);
  TRY_ASSIGN(const Package package, read_package(documents, opf_entry, account));
  std::vector<uint32_t> dtbooks;
  std::optional<uint32_t> ncx;
  for (size_t n = 0; n < package.items.size(); ++n) {
    if (package.items.replaced(n)) continue;
    const std::string_view type = package.items.item(n).media_type;
    if (type == kDtbookType) dtbooks.push_back(static_cast<uint32_t>(n));
    if (type == kNcxType && !ncx) ncx = static_cast<uint32_t>(n);
  }
  if (dtbooks.empty()) return audio_book(documents, path, package, account);
  return text_book(documents, path, package.title, package.items, dtbooks, ncx, account);
}

}  // namespace vizavev::formats
