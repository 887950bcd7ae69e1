#include "vizavev/epub/epub_reader.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "vizavev/codec/encryption.h"
#include "vizavev/publication/manifest.h"
#include "vizavev/epub/opf_items.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/epub/toc.h"
#include "base/log.h"
#include "base/text.h"
#include "vizavev/vireo/drm_marker.h"
#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_file.h"

namespace vizavev::epub {
namespace {

constexpr std::string_view kLogTarget = "vizavev::epub";

// Opens `path` as a ZIP archive, telling an unreadable file from one that is no ZIP.
base::Result<zip::Archive> open_archive(const std::string& path, std::string_view open_context,
                                        std::string_view zip_context) {
  auto file = zip::File::open(path);
  if (!file.ok()) return base::err(fmt::format("{} '{}': {}", open_context, path, file.error()));
  auto archive = zip::Archive::open(std::move(file).value());
  if (!archive.ok()) return base::err(fmt::format("{}: {}", zip_context, archive.error()));
  return archive;
}

// The package document's archive path: the "full-path" of the first rootfile, as written.
base::Result<std::string> rootfile_path(const zip::Archive& archive) {
  constexpr std::string_view kContainerPath = "META-INF/container.xml";
  TRY_ASSIGN(const std::string bytes, publication::read_entry(archive, kContainerPath));
  TRY_ASSIGN(const xml::Document container, xml::Document::parse(bytes, kContainerPath));
  const auto rootfile = container.first("rootfile");
  const auto full_path = rootfile ? rootfile->attr("full-path") : std::nullopt;
  if (!full_path) return base::err("no rootfile in container.xml");
  return std::string(*full_path);
}

// The encryption document's maps; none when it is missing or not valid UTF-8.
codec::EncryptionMaps encryption_of(const zip::Archive& archive) {
  auto bytes = publication::read_entry(archive, codec::kEncryptionPath);
  if (!bytes.ok() || !base::is_valid_utf8(*bytes)) return {};
  return codec::encryption_maps(*bytes);
}

// The engine reads a file whose first bytes are no ZIP local header as something else (a
// request to send over HTTP, in the worst case), so a marked package goes to it only when
// its archive begins at the first byte: an entry's local header lies at offset 0. A file
// with other bytes in front of its archive (a request glued before a ZIP) stays with the
// reading core.
base::Status archive_starts_the_file(const zip::Archive& archive) {
  const zip::Entry* first = nullptr;
  for (const zip::Entry& entry : archive.entries()) {
    if (!first || entry.local_header_offset < first->local_header_offset) first = &entry;
  }
  if (first && first->local_header_offset == 0 && archive.data_offset(*first).ok()) return {};
  return base::err("ZIP 로컬 헤더로 시작하지 않는 파일이라 패키지 엔진에 넘기지 않는다");
}

// What the package engine contributes to one open.
struct EngineSide {
  codec::EncryptionMaps encryption;
  std::shared_ptr<vireo::VireoHandle> handle;  // set when the engine opened a marked package
  std::optional<base::Error> refusal;          // the engine's failure when it refused one
};

// Reads the encryption document and, for a marked package, opens the engine on `path`.
// The archive stays open beside the engine's: reading its directory again would cost as
// much as the first time and tell nothing new. A package whose OPF is encrypted is refused.
base::Result<EngineSide> open_engine(const std::string& path, const std::string& opf_path,
                                     const zip::Archive& archive) {
  EngineSide engine{encryption_of(archive), nullptr, std::nullopt};
  const bool marked = vireo::carries_readable_package_marker(archive);
  if (engine.encryption.protection.contains(opf_path)) {
    if (marked) {
      // The engine versions in this text are the ones users and support have met; the
      // text is shown and reported as it is, so it keeps naming them.
      return base::err(
          "OPF가 암호화돼 있는데 vireo 열기에 실패했다: OPF까지 암호화된 vireo 패키지 — SDK가 열지 못한다"
          "(0.1.2는 크래시, 0.1.3은 rc=3)(패키징 프로필 또는 SDK 수정 필요)");
    }
    return base::err("OPF가 암호화돼 있는데 풀 수단이 없다(vireo 피처 없는 빌드 또는 미지원 보호)");
  }
  if (!marked) return engine;
  if (auto local = archive_starts_the_file(archive); !local.ok()) {
    base::log::warn(kLogTarget, "vireo 열기 실패 — 구조만 서빙한다: {}", local.error());
    engine.refusal = local.take_error();
    return engine;
  }

  auto opened = vireo::VireoHandle::open(path);
  if (opened.ok()) {
    engine.handle = std::move(opened).value();
  } else {
    base::log::warn(kLogTarget, "vireo 열기 실패 — 구조만 서빙한다: {}", opened.error());
    engine.refusal = opened.take_error();
  }
  return engine;
}

// One entry of the package, through the engine where it must be.
base::Result<std::string> entry_bytes(const zip::Archive& archive, std::string_view path, const EngineSide& engine) {
  return read_package_entry(archive, path, engine.encryption, engine.handle);
}

// The metadata text rule: the element's leading text, trimmed (possibly empty). An empty
// element, or one that starts with an element or a comment, has no value.
std::optional<std::string> metadata_text(const xml::Element& element) {
  std::optional<std::string> text = element.leading_text();
  if (!text) return std::nullopt;
  return std::string(base::trim_ws(*text));
}

// The elements of the package document the reader looks at, found in one walk of it:
// every item, itemref and meta in document order, and the first element of each name the
// reader takes only the first of.
struct PackageElements {
  std::vector<xml::Element> items;
  std::vector<xml::Element> itemrefs;
  std::vector<xml::Element> metas;
  std::optional<xml::Element> title;
  std::optional<xml::Element> language;
  std::optional<xml::Element> identifier;
  std::optional<xml::Element> creator;
  std::optional<xml::Element> spine;
};

// Adds `element` and the elements below it, in document order. The XML layer bounds the
// nesting depth, and with it this recursion.
void collect(const xml::Element& element, PackageElements& out) {
  const std::string_view name = element.local_name();
  const auto first = [&](std::optional<xml::Element>& slot) {
    if (!slot) slot = element;
  };
  if (name == "item") {
    out.items.push_back(element);
  } else if (name == "itemref") {
    out.itemrefs.push_back(element);
  } else if (name == "meta") {
    out.metas.push_back(element);
  } else if (name == "title") {
    first(out.title);
  } else if (name == "language") {
    first(out.language);
  } else if (name == "identifier") {
    first(out.identifier);
  } else if (name == "creator") {
    first(out.creator);
  } else if (name == "spine") {
    first(out.spine);
  }
  for (auto node = element.first_node(); node; node = node->next()) {
    if (node->is_element()) collect(node->element(), out);
  }
}

// The metadata text rule applied to the first element of a name, when there is one.
std::optional<std::string> metadata_text(const std::optional<xml::Element>& element) {
  return element ? metadata_text(*element) : std::nullopt;
}

// "fixed" or "reflowable" from the first "rendition:layout" meta, else nothing.
std::optional<std::string> layout_of(const std::vector<xml::Element>& metas) {
  for (const auto& meta : metas) {
    if (meta.attr("property") != "rendition:layout") continue;
    auto text = metadata_text(meta);
    if (text == "pre-paginated") return "fixed";
    if (text == "reflowable") return "reflowable";
    return std::nullopt;
  }
  return std::nullopt;
}

// "ltr" or "rtl" from the spine's page-progression-direction, else nothing.
std::optional<std::string> reading_progression_of(const std::optional<xml::Element>& spine) {
  if (!spine) return std::nullopt;
  const auto direction = spine->attr("page-progression-direction");
  if (direction == "ltr" || direction == "rtl") return std::string(*direction);
  return std::nullopt;
}

// What the manifest's "metadata" says about the book.
struct Metadata {
  std::string title;
  std::string language;
  std::string identifier;
  std::optional<std::string> author;
  std::optional<std::string> reading_progression;
  std::optional<std::string> layout;
};

Metadata metadata_of(const PackageElements& opf) {
  std::optional<std::string> creator = metadata_text(opf.creator);
  if (creator && creator->empty()) creator.reset();
  return {metadata_text(opf.title).value_or("Untitled"),
          metadata_text(opf.language).value_or("en"),
          metadata_text(opf.identifier).value_or(""),
          std::move(creator),
          reading_progression_of(opf.spine),
          layout_of(opf.metas)};
}

// The id of the cover item: the first cover rule that names an item wins, and that item
// is the cover only if it is an image.
std::optional<std::string> cover_id(const PackageElements& opf, const OpfItems& items, const std::string& opf_dir) {
  const OpfItem* chosen = nullptr;
  // Only the first item element marked as the cover image counts, even one that is no
  // complete item itself.
  for (const auto& item : opf.items) {
    if (!has_token(item.attr("properties").value_or(""), "cover-image")) continue;
    if (auto id = item.attr("id")) chosen = items.find(*id);
    break;
  }
  if (!chosen) {
    for (const auto& meta : opf.metas) {
      if (meta.attr("name") != "cover") continue;
      if (auto content = meta.attr("content")) {
        chosen = items.find(*content);
        if (!chosen) {
          const std::string href = publication::join_normalize(opf_dir, *content);
          for (const OpfItem* item : items.in_order()) {
            if (item->href == href) {
              chosen = item;
              break;
            }
          }
        }
      }
      break;
    }
  }
  if (!chosen) chosen = items.find("cover-image");
  if (!chosen) chosen = items.find("cover");
  if (chosen && chosen->media_type.starts_with("image/")) return chosen->id;
  return std::nullopt;
}

// The manifest items with the two that play a part: the navigation document and the cover.
struct PackageItems {
  OpfItems items;
  std::optional<std::string> nav_href;
  std::optional<std::string> cover;  // the id of the cover image
};

base::Result<PackageItems> items_of(const PackageElements& opf, const std::string& opf_dir) {
  TRY_ASSIGN(OpfItems items, read_opf_items(opf.items, opf_dir));
  PackageItems package{std::move(items), std::nullopt, std::nullopt};
  // The last item marked "nav" wins, even when a later item with its id replaced it.
  for (const OpfItem& item : package.items.added()) {
    if (item.has_property("nav")) package.nav_href = item.href;
  }
  package.cover = cover_id(opf, package.items, opf_dir);
  return package;
}

// Where the table of contents comes from: the navigation document, else the NCX.
struct TocSources {
  std::optional<std::string> nav_href;
  std::optional<std::string> ncx_href;
};

TocSources toc_sources_of(const PackageElements& opf, const PackageItems& package) {
  std::optional<std::string> candidate;
  if (opf.spine) {
    if (auto id = opf.spine->attr("toc")) {
      if (const OpfItem* item = package.items.find(*id)) candidate = item->href;
    }
  }
  return {package.nav_href, find_ncx_href(candidate, package.items)};
}

// Writes the toc from the navigation document, else from the NCX, and says whether there
// is one; unreadable documents give none.
bool write_contents(base::JsonWriter& out, const TocSources& sources, const zip::Archive& archive,
                    const EngineSide& engine) {
  if (sources.nav_href) {
    const std::string path = publication::zip_entry_path(*sources.nav_href);
    auto bytes = entry_bytes(archive, path, engine);
    if (bytes.ok() && write_nav_toc(out, *bytes, path, publication::dir_of(*sources.nav_href))) return true;
  }
  if (!sources.ncx_href) return false;
  const std::string path = publication::zip_entry_path(*sources.ncx_href);
  auto bytes = entry_bytes(archive, path, engine);
  return bytes.ok() && write_ncx_toc(out, *bytes, path, publication::dir_of(*sources.ncx_href));
}

publication::Link link_of(const OpfItem& item, const std::optional<std::string>& cover) {
  return {.href = item.href, .type = item.media_type, .cover = cover && item.id == *cover};
}

// The reading order (the spine's items, each measured for the positions list), then the
// resources (every other item). A book read through the engine measures its items as the
// engine serves them.
void write_spine(publication::ManifestWriter& manifest, publication::PositionsList& positions,
                 const PackageElements& opf, const PackageItems& package, const zip::Archive& archive,
                 const EngineSide& engine) {
  std::optional<publication::EngineItemSizes> engine_sizes;
  if (engine.handle) engine_sizes.emplace(archive, engine.encryption.declared);
  std::unordered_set<std::string_view> spine_hrefs;  // views of hrefs in `package.items`
  spine_hrefs.reserve(opf.itemrefs.size());
  for (const auto& itemref : opf.itemrefs) {
    // Past the ceiling the book is refused: the rest of its spine would only cost time, as
    // much again for each itemref as the href it repeats. Each itemref adds its href to the
    // manifest, so the manifest fills as soon as repeated hrefs would cost much.
    if (manifest.full()) break;
    auto idref = itemref.attr("idref");
    if (!idref) continue;
    const OpfItem* item = package.items.find(*idref);
    if (!item) continue;
    manifest.add(link_of(*item, package.cover));
    positions.add(item->href, item->media_type,
                  engine_sizes ? engine_sizes->size_of(item->href) : publication::entry_size(archive, item->href));
    spine_hrefs.insert(item->href);
  }
  manifest.start_resources();
  for (const OpfItem* item : package.items.in_order()) {
    if (manifest.full()) break;
    if (!spine_hrefs.contains(item->href)) manifest.add(link_of(*item, package.cover));
  }
}

// The package document, parsed; its bytes go once it is.
base::Result<xml::Document> package_document(const zip::Archive& archive, const std::string& opf_path,
                                             const EngineSide& engine) {
  TRY_ASSIGN(const std::string bytes, entry_bytes(archive, opf_path, engine));
  return xml::Document::parse(bytes, opf_path);
}

// What the package document gives: the manifest up to its table of contents, the
// positions list, and where the table of contents comes from.
struct Package {
  publication::ManifestWriter manifest;
  publication::PositionsList positions;
  TocSources toc;
};

// Reads the package document. It and its items are dropped before the table of contents
// is read, so a book of many chapters never holds both documents at once.
base::Result<Package> read_package(const zip::Archive& archive, const std::string& opf_path,
                                   const EngineSide& engine) {
  TRY_ASSIGN(const xml::Document document, package_document(archive, opf_path, engine));
  PackageElements opf;
  collect(document.root(), opf);
  const Metadata metadata = metadata_of(opf);
  TRY_ASSIGN(const PackageItems items, items_of(opf, publication::dir_of(opf_path)));
  Package package{publication::ManifestWriter({.title = metadata.title,
                                               .language = metadata.language,
                                               .identifier = metadata.identifier,
                                               .profile = publication::kEpubProfile,
                                               .author = metadata.author,
                                               .layout = metadata.layout,
                                               .reading_progression = metadata.reading_progression}),
                  {},
                  toc_sources_of(opf, items)};
  write_spine(package.manifest, package.positions, opf, items, archive, engine);
  return package;
}

Book book_of(const std::string& path, EngineSide engine) {
  Book book;
  if (engine.handle) {
    book.source = VireoSource{std::move(engine.handle), path};
    book.declared_lengths = std::move(engine.encryption.declared);
  } else {
    book.source = ZipSource{path};
    book.vireo_error = std::move(engine.refusal);
    book.protection = std::move(engine.encryption.protection);
  }
  return book;
}

}  // namespace

base::Result<std::string> read_package_entry(const zip::Archive& archive, std::string_view path,
                                             const codec::EncryptionMaps& encryption,
                                             const std::shared_ptr<vireo::VireoHandle>& handle) {
  const std::string key(path);
  if (!handle || !encryption.protection.contains(key)) return publication::read_entry(archive, path);
  // The engine gives an item its declared length, or its entry's size when none is
  // declared: a document above the ceiling is refused before the engine inflates it.
  if (const auto declared = encryption.declared.find(key); declared != encryption.declared.end()) {
    TRY(base::check_document_size(path, declared->second));
  }
  if (const zip::Entry* entry = archive.find(path)) TRY(base::check_document_size(path, entry->size));
  TRY_ASSIGN(std::string bytes, handle->read(path));
  TRY(base::check_document_size(path, bytes.size()));
  return bytes;
}

base::Result<Book> parse(const std::string& path) {
  TRY_ASSIGN(zip::Archive archive, open_archive(path, "open", "not a zip"));
  return parse(path, std::move(archive));
}

base::Result<Book> parse(const std::string& path, zip::Archive archive) {
  TRY_ASSIGN(const std::string opf_path, rootfile_path(archive));
  TRY_ASSIGN(EngineSide engine, open_engine(path, opf_path, archive));
  TRY_ASSIGN(Package package, read_package(archive, opf_path, engine));
  TRY_ASSIGN(std::string manifest, std::move(package.manifest).finish([&](base::JsonWriter& out) {
    return write_contents(out, package.toc, archive, engine);
  }));
  Book book = book_of(path, std::move(engine));
  book.manifest = std::move(manifest);
  book.positions = std::move(package.positions);
  return book;
}

}  // namespace vizavev::epub
