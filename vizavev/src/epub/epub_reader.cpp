#include "vizavev/epub/epub_reader.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/book_limits.h"
#include "base/open_account.h"
#include "base/string_index.h"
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

// Opens `path` as a ZIP archive whose directory `account` holds, telling an unreadable
// file from one that is no ZIP; a directory too large for the account, or one whose entries
// lie over each other, is refused in its own words, as open_any refuses it.
base::Result<zip::Archive> open_archive(const std::string& path, base::OpenAccount& account) {
  auto file = zip::File::open(path);
  if (!file.ok()) return base::err(fmt::format("open '{}': {}", path, file.error()));
  auto archive = zip::Archive::open(std::move(file).value(), path, account);
  if (!archive.ok() && archive.error_kind() == base::ErrorKind::kOther) {
    return base::err(fmt::format("not a zip: {}", archive.error()));
  }
  return archive;
}

// The package document's archive path: the "full-path" of the first rootfile, as written.
base::Result<std::string> rootfile_path(const zip::Archive& archive, base::OpenAccount& account) {
  constexpr std::string_view kContainerPath = "META-INF/container.xml";
  TRY_ASSIGN(std::string bytes, publication::read_entry(archive, kContainerPath));
  TRY_ASSIGN(const xml::Document container, xml::Document::parse(std::move(bytes), kContainerPath, account));
  const auto rootfile = container.first("rootfile");
  const auto full_path = rootfile ? rootfile->attr("full-path") : std::nullopt;
  if (!full_path) return base::err("no rootfile in container.xml");
  return std::string(*full_path);
}

// The encryption document's maps; none when it is missing. A package of the product's own
// format (`marked`) cannot be served without them, from the engine or from its ZIP: one
// whose document cannot be read is refused, saying why. Another book reads what it can: a
// document that is not valid UTF-8 or not XML lists nothing.
base::Result<codec::EncryptionMaps> encryption_of(const zip::Archive& archive, bool marked,
                                                  base::OpenAccount& account) {
  if (!archive.find(codec::kEncryptionPath)) return codec::EncryptionMaps{};
  auto bytes = publication::read_entry(archive, codec::kEncryptionPath);
  if (!marked) {
    if (!bytes.ok() || !base::is_valid_utf8(*bytes)) return codec::EncryptionMaps{};
    return codec::encryption_maps(std::move(bytes).value(), account);
  }
  if (!bytes.ok()) return codec::unreadable_encryption(bytes.take_error());
  if (!base::is_valid_utf8(*bytes)) return codec::unreadable_encryption(base::err("UTF-8이 아닌 바이트가 있습니다"));
  return codec::required_encryption_maps(std::move(bytes).value(), account);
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
// much as the first time and tell nothing new. A package whose OPF is encrypted is refused,
// and so is one whose encryption document the engine cannot read: its items would be
// served as stored. The engine's other refusals leave the book to its ZIP, whose items
// the encryption document declares compressed or encrypted are then refused as they are
// read. What the engine keeps of a package it opened is held in the open's account.
base::Result<EngineSide> open_engine(const std::string& path, const std::string& opf_path,
                                     const zip::Archive& archive, base::OpenAccount& account) {
  const bool marked = vireo::carries_readable_package_marker(archive);
  TRY_ASSIGN(codec::EncryptionMaps encryption, encryption_of(archive, marked, account));
  EngineSide engine{std::move(encryption), nullptr, std::nullopt};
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

  // What the engine keeps of the package while the book is open: its share, and its own
  // directory of the archive, about twice what ours takes. Taken before the engine opens
  // it, and given back when the engine refuses it (the engine then keeps nothing).
  const uint64_t engine_share = base::kEngineShare + 2 * archive.held_bytes();
  if (!account.take(engine_share)) {
    engine.refusal = base::err("책을 열 메모리가 모자라 패키지 엔진에 넘기지 않는다");
    base::log::warn(kLogTarget, "vireo 열기 실패 — 구조만 서빙한다: {}", engine.refusal->text);
    return engine;
  }
  auto opened = vireo::VireoHandle::open(path);
  if (opened.ok()) {
    engine.handle = std::move(opened).value();
  } else if (opened.error_kind() == base::ErrorKind::kUnreadableEncryption) {
    return opened.take_error();
  } else {
    account.give_back(engine_share);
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

// The elements of the package document the reader looks at besides its items and
// itemrefs: the first element of each name the reader takes only the first of, the first
// item element marked as the cover image (even one that is no complete item itself), the
// first meta naming the cover and the first meta giving the layout.
struct PackageElements {
  std::optional<xml::Element> title;
  std::optional<xml::Element> language;
  std::optional<xml::Element> identifier;
  std::optional<xml::Element> creator;
  std::optional<xml::Element> spine;
  std::optional<xml::Element> cover_image_item;
  std::optional<xml::Element> cover_meta;
  std::optional<xml::Element> layout_meta;
};

// Adds `element` and the elements below it, in document order: every item to `items`,
// every other element the reader looks at to `out`. The XML layer bounds the nesting
// depth, and with it this recursion.
base::Status collect(const xml::Element& element, const std::string& opf_dir, PackageElements& out,
                     epub::OpfItems& items) {
  const std::string_view name = element.local_name();
  const auto first = [&](std::optional<xml::Element>& slot, bool wanted = true) {
    if (!slot && wanted) slot = element;
  };
  if (name == "item") {
    TRY(items.add(element, opf_dir));
    first(out.cover_image_item, has_token(element.attr("properties").value_or(""), "cover-image"));
  } else if (name == "meta") {
    first(out.cover_meta, element.attr("name") == "cover");
    first(out.layout_meta, element.attr("property") == "rendition:layout");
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
    if (node->is_element()) TRY(collect(node->element(), opf_dir, out, items));
  }
  return {};
}

// The reading order: the number of the item each itemref of `element` and below names, in
// document order, itemrefs naming no item left out. Held in `held` as it grows.
base::Status collect_spine(const xml::Element& element, const epub::OpfItems& items, std::vector<uint32_t>& spine,
                           base::Held& held) {
  if (element.local_name() == "itemref") {
    const auto idref = element.attr("idref");
    if (const std::optional<size_t> item = idref ? items.find(*idref) : std::nullopt) {
      if (!base::make_room(spine, 1, held)) {
        return base::refusal(held, base::check_manifest_text);
      }
      spine.push_back(static_cast<uint32_t>(*item));
    }
  }
  for (auto node = element.first_node(); node; node = node->next()) {
    if (node->is_element()) TRY(collect_spine(node->element(), items, spine, held));
  }
  return {};
}

// The metadata text rule applied to the first element of a name, when there is one.
std::optional<std::string> metadata_text(const std::optional<xml::Element>& element) {
  return element ? metadata_text(*element) : std::nullopt;
}

// "fixed" or "reflowable" from the first "rendition:layout" meta, else nothing.
std::optional<std::string> layout_of(const std::optional<xml::Element>& meta) {
  const std::optional<std::string> text = metadata_text(meta);
  if (text == "pre-paginated") return "fixed";
  if (text == "reflowable") return "reflowable";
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
          layout_of(opf.layout_meta)};
}

// The number of the cover item: the first cover rule that names an item wins, and that
// item is the cover only if it is an image.
std::optional<size_t> cover_of(const PackageElements& opf, const epub::OpfItems& items, const std::string& opf_dir) {
  std::optional<size_t> chosen;
  if (opf.cover_image_item) {
    if (auto id = opf.cover_image_item->attr("id")) chosen = items.find(*id);
  }
  if (!chosen && opf.cover_meta) {
    if (auto content = opf.cover_meta->attr("content")) {
      chosen = items.find(*content);
      if (!chosen) {
        const std::string href = publication::join_normalize(opf_dir, *content);
        for (size_t n = 0; n < items.size() && !chosen; ++n) {
          if (!items.replaced(n) && items.item(n).href == href) chosen = n;
        }
      }
    }
  }
  if (!chosen) chosen = items.find("cover-image");
  if (!chosen) chosen = items.find("cover");
  if (chosen && items.item(*chosen).media_type.starts_with("image/")) return chosen;
  return std::nullopt;
}

// Where the table of contents comes from: the navigation document, else the NCX.
struct TocSources {
  std::optional<std::string> nav_href;
  std::optional<std::string> ncx_href;
};

TocSources toc_sources_of(const PackageElements& opf, const epub::OpfItems& items) {
  TocSources sources;
  // The last item marked "nav" wins, even when a later item with its id replaced it.
  for (size_t n = 0; n < items.size(); ++n) {
    if (items.item(n).has_property("nav")) sources.nav_href = std::string(items.item(n).href);
  }
  std::optional<std::string> candidate;
  if (opf.spine) {
    if (auto id = opf.spine->attr("toc")) {
      if (const std::optional<size_t> item = items.find(*id)) candidate = std::string(items.item(*item).href);
    }
  }
  sources.ncx_href = find_ncx_href(candidate, items);
  return sources;
}

// What the reader takes from the package document, all it needs of it: the document and
// its tree go before the manifest is written, so that they and the lists the manifest and
// positions are made of are never held at once.
struct Opf {
  Metadata metadata;
  epub::OpfItems items;
  std::vector<uint32_t> spine;  // the number of the item each itemref names, in order
  base::Held spine_held;
  std::optional<size_t> cover;  // the number of the cover image
  TocSources toc;
};

// The package document, parsed; its bytes are its text.
base::Result<xml::Document> package_document(const zip::Archive& archive, const std::string& opf_path,
                                             const EngineSide& engine, base::OpenAccount& account) {
  TRY_ASSIGN(std::string bytes, entry_bytes(archive, opf_path, engine));
  return xml::Document::parse(std::move(bytes), opf_path, account);
}

base::Result<Opf> read_opf(const zip::Archive& archive, const std::string& opf_path, const EngineSide& engine,
                           base::OpenAccount& account) {
  TRY_ASSIGN(const xml::Document document, package_document(archive, opf_path, engine, account));
  const std::string opf_dir = publication::dir_of(opf_path);
  Opf opf{{}, epub::OpfItems(account), {}, base::Held(account), std::nullopt, {}};
  PackageElements elements;
  TRY(collect(document.root(), opf_dir, elements, opf.items));
  TRY(collect_spine(document.root(), opf.items, opf.spine, opf.spine_held));
  opf.metadata = metadata_of(elements);
  opf.cover = cover_of(elements, opf.items, opf_dir);
  opf.toc = toc_sources_of(elements, opf.items);
  return opf;
}

// Writes the table of contents from the navigation document, else from the NCX, and says
// whether there is one; unreadable documents give none.
bool write_contents(base::JsonWriter& out, const TocSources& sources, const zip::Archive& archive,
                    const EngineSide& engine, base::OpenAccount& account) {
  if (sources.nav_href) {
    const std::string path = publication::zip_entry_path(*sources.nav_href);
    auto bytes = entry_bytes(archive, path, engine);
    if (bytes.ok() &&
        write_nav_toc(out, std::move(bytes).value(), path, publication::dir_of(*sources.nav_href), account)) {
      return true;
    }
  }
  if (!sources.ncx_href) return false;
  const std::string path = publication::zip_entry_path(*sources.ncx_href);
  auto bytes = entry_bytes(archive, path, engine);
  return bytes.ok() &&
         write_ncx_toc(out, std::move(bytes).value(), path, publication::dir_of(*sources.ncx_href), account);
}

publication::Link link_of(const Opf& opf, size_t item) {
  const epub::OpfItem it = opf.items.item(item);
  return {.href = it.href, .type = it.media_type, .cover = opf.cover == item};
}

// What the package document gives: the manifest up to its table of contents, the
// positions list, and where the table of contents comes from.
struct Package {
  publication::ManifestWriter manifest;
  publication::PositionsList positions;
  TocSources toc;
};

// The reading order (the spine's items, each measured for the positions list), then the
// resources (every other item). A book read through the engine measures its items as the
// engine serves them. The positions list is held in the open's account as it grows.
base::Status write_spine(Package& package, const Opf& opf, const zip::Archive& archive, const EngineSide& engine,
                         base::OpenAccount& account) {
  std::optional<publication::EngineItemSizes> engine_sizes;
  if (engine.handle) engine_sizes.emplace(archive, engine.encryption.declared);
  publication::PositionsList& positions = package.positions;
  positions.reserve(opf.spine.size());
  uint64_t positions_held = 0;
  // The hrefs of the spine's items, which the resources leave out.
  base::Held held(account);
  base::StringIndex spine_hrefs;
  const auto href_of = [&](uint32_t n) { return opf.items.item(n).href; };
  for (const uint32_t n : opf.spine) {
    // Past the ceiling the book is refused: the rest of its spine would only cost time, as
    // much again for each itemref as the href it repeats. Each itemref adds its href to the
    // manifest, so the manifest fills as soon as repeated hrefs would cost much.
    if (package.manifest.full()) break;
    const epub::OpfItem item = opf.items.item(n);
    package.manifest.add(link_of(opf, n));
    positions.add(item.href, item.media_type,
                  engine_sizes ? engine_sizes->size_of(item.href) : publication::entry_size(archive, item.href));
    TRY(publication::hold_positions(positions, positions_held, account));
    std::optional<uint32_t> replaced;
    if (!spine_hrefs.put(item.href, n, href_of, held, replaced)) {
      return base::refusal(held, base::check_manifest_text);
    }
  }
  package.manifest.start_resources();
  for (size_t n = 0; n < opf.items.size(); ++n) {
    if (package.manifest.full()) break;
    if (!opf.items.replaced(n) && !spine_hrefs.find(opf.items.item(n).href, href_of)) {
      package.manifest.add(link_of(opf, n));
    }
  }
  return {};
}

// Reads the package document and writes what it gives. The document goes before the
// manifest is written, and what the manifest is made of before the table of contents is
// read, so a book of many chapters never holds two documents at once.
base::Result<Package> read_package(const zip::Archive& archive, const std::string& opf_path, const EngineSide& engine,
                                   base::OpenAccount& account) {
  TRY_ASSIGN(const Opf opf, read_opf(archive, opf_path, engine, account));
  const Metadata& metadata = opf.metadata;
  Package package{publication::ManifestWriter({.title = metadata.title,
                                               .language = metadata.language,
                                               .identifier = metadata.identifier,
                                               .profile = publication::kEpubProfile,
                                               .author = metadata.author,
                                               .layout = metadata.layout,
                                               .reading_progression = metadata.reading_progression},
                                              account),
                  {},
                  opf.toc};
  TRY(write_spine(package, opf, archive, engine, account));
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
  base::OpenAccount account;
  TRY_ASSIGN(zip::Archive archive, open_archive(path, account));
  return parse(path, std::move(archive), account);
}

base::Result<Book> parse(const std::string& path, zip::Archive archive, base::OpenAccount& account) {
  TRY_ASSIGN(const std::string opf_path, rootfile_path(archive, account));
  TRY_ASSIGN(EngineSide engine, open_engine(path, opf_path, archive, account));
  TRY_ASSIGN(Package package, read_package(archive, opf_path, engine, account));
  TRY_ASSIGN(std::string manifest, std::move(package.manifest).finish([&](base::JsonWriter& out) {
    return write_contents(out, package.toc, archive, engine, account);
  }));
  Book book = book_of(path, std::move(engine));
  book.manifest = std::move(manifest);
  book.positions = std::move(package.positions);
  return book;
}

}  // namespace vizavev::epub
