#include "epub/epub_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "codec/encryption.h"
#include "vizavev/publication/manifest.h"
#include "epub/opf_items.h"
#include "publication/paths.h"
#include "publication/measure_positions.h"
#include "epub/toc.h"
#include "base/log.h"
#include "base/text.h"
#include "vireo/drm_marker.h"
#include "zip/zip_file.h"

namespace vizavev::epub {
namespace {

constexpr std::string_view kLogTarget = "vizavev::epub";

// Opens `path` as a ZIP archive, telling an unreadable file from one that is no ZIP.
base::Result<zip::Archive> open_archive(const std::string& path, std::string_view open_context,
                                  std::string_view zip_context) {
  if (auto file = zip::File::open(path); !file.ok()) {
    return base::err(fmt::format("{} '{}': {}", open_context, path, file.error()));
  }
  auto archive = zip::Archive::open(path);
  if (!archive.ok()) return base::err(fmt::format("{}: {}", zip_context, archive.error()));
  return archive;
}

// The metadata text rule: the element's leading text, trimmed (possibly empty). An empty
// element, or one that starts with an element or a comment, has no value.
std::optional<std::string> metadata_text(const xml::Element& element) {
  std::optional<std::string> text = element.leading_text();
  if (!text) return std::nullopt;
  return std::string(base::trim_ws(*text));
}

// The metadata text rule applied to the first element named `name`; later ones are not consulted.
std::optional<std::string> metadata_text(const xml::Document& doc, std::string_view name) {
  auto element = doc.first(name);
  return element ? metadata_text(*element) : std::nullopt;
}

bool has_token(const xml::Element& element, std::string_view attr, std::string_view token) {
  auto value = element.attr(attr);
  if (!value) return false;
  std::string_view rest = *value;
  constexpr std::string_view kSpace = " \t\r\n";
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(kSpace), rest.size());
    if (rest.substr(0, end) == token) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// The id of the cover item: the first cover rule that names an item wins, and that item
// is the cover only if it is an image.
std::optional<std::string> cover_id(const xml::Document& opf, const std::vector<xml::Element>& item_elements,
                                    const OpfItems& items, const std::string& opf_dir) {
  const OpfItem* chosen = nullptr;
  for (const auto& item : item_elements) {
    if (!has_token(item, "properties", "cover-image")) continue;
    if (auto id = item.attr("id")) chosen = items.find(*id);
    break;
  }
  if (!chosen) {
    for (const auto& meta : opf.all("meta")) {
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

base::Json link_object(const OpfItem& item, const std::optional<std::string>& cover) {
  base::Json link = base::Json::object();
  auto& members = link.get_ref<base::Json::object_t&>();
  members.emplace("href", item.href);
  members.emplace("type", item.media_type);
  if (cover && item.id == *cover) members.emplace("rel", "cover");
  return link;
}

// The toc from the navigation document, else from the NCX; unreadable documents give none.
std::optional<base::Json> table_of_contents(const xml::Document& opf, const OpfItems& items,
                                      const std::optional<std::string>& nav_href,
                                      const zip::Archive& archive,
                                      const std::unordered_map<std::string, std::string>& protection,
                                      const std::shared_ptr<vireo::VireoHandle>& handle) {
  if (nav_href) {
    auto bytes = read_package_entry(archive, publication::zip_entry_path(*nav_href), protection, handle);
    if (bytes.ok()) {
      if (auto toc = parse_nav_toc(*bytes, publication::dir_of(*nav_href))) return toc;
    }
  }
  std::optional<std::string> candidate;
  if (auto spine = opf.first("spine")) {
    if (auto id = spine->attr("toc")) {
      if (const OpfItem* item = items.find(*id)) candidate = item->href;
    }
  }
  auto ncx_href = find_ncx_href(candidate, items);
  if (!ncx_href) return std::nullopt;
  auto bytes = read_package_entry(archive, publication::zip_entry_path(*ncx_href), protection, handle);
  if (!bytes.ok()) return std::nullopt;
  return parse_ncx(*bytes, publication::dir_of(*ncx_href));
}

}  // namespace

base::Result<std::string> read_package_entry(
    const zip::Archive& archive, std::string_view path,
    const std::unordered_map<std::string, std::string>& protection,
    const std::shared_ptr<vireo::VireoHandle>& handle) {
  if (handle && protection.contains(std::string(path))) return handle->read(path);
  return publication::read_entry(archive, path);
}

std::optional<std::string> layout_of(const xml::Document& opf) {
  for (const auto& meta : opf.all("meta")) {
    if (meta.attr("property") != "rendition:layout") continue;
    auto text = metadata_text(meta);
    if (text == "pre-paginated") return "fixed";
    if (text == "reflowable") return "reflowable";
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> reading_progression_of(const xml::Document& opf) {
  auto spine = opf.first("spine");
  if (!spine) return std::nullopt;
  auto direction = spine->attr("page-progression-direction");
  if (direction == "ltr" || direction == "rtl") return direction;
  return std::nullopt;
}

base::Result<Book> parse(const std::string& path) {
  auto opened = open_archive(path, "open", "not a zip");
  if (!opened.ok()) return opened.take_error();
  return parse(path, std::move(opened).value());
}

base::Result<Book> parse(const std::string& path, zip::Archive opened) {
  std::optional<zip::Archive> archive = std::move(opened);

  auto container_bytes = publication::read_entry(*archive, "META-INF/container.xml");
  if (!container_bytes.ok()) return container_bytes.take_error();
  auto container = xml::Document::parse(*container_bytes);
  if (!container.ok()) return container.take_error();
  auto rootfile = container->first("rootfile");
  auto full_path = rootfile ? rootfile->attr("full-path") : std::nullopt;
  if (!full_path) return base::err("no rootfile in container.xml");
  const std::string opf_path = *full_path;
  const std::string opf_dir = publication::dir_of(opf_path);

  std::unordered_map<std::string, std::string> protection;
  std::unordered_map<std::string, uint64_t> declared;
  if (auto enc = publication::read_entry(*archive, "META-INF/encryption.xml"); enc.ok() && base::is_valid_utf8(*enc)) {
    protection = codec::protection_entries(*enc);
    declared = codec::declared_lengths(*enc);
  }

  const bool marked = vireo::is_vireo_drm(*archive);
  if (protection.contains(opf_path)) {
    if (marked) {
      // The engine versions in this text are the ones users and support have met; the
      // text is shown and reported as it is, so it keeps naming them.
      return base::err(
          "OPF가 암호화돼 있는데 vireo 열기에 실패했다: OPF까지 암호화된 vireo 패키지 — SDK가 열지 못한다"
          "(0.1.2는 크래시, 0.1.3은 rc=3)(패키징 프로필 또는 SDK 수정 필요)");
    }
    return base::err("OPF가 암호화돼 있는데 풀 수단이 없다(vireo 피처 없는 빌드 또는 미지원 보호)");
  }

  std::shared_ptr<vireo::VireoHandle> handle;
  std::optional<std::string> vireo_error;
  if (marked) {
    archive.reset();
    auto engine = vireo::VireoHandle::open(path);
    if (engine.ok()) {
      handle = std::move(engine).value();
    } else {
      base::log::warn(kLogTarget, "vireo 열기 실패 — 구조만 서빙한다: {}", engine.error());
      vireo_error = engine.error();
    }
    auto reopened = open_archive(path, "reopen", "not a zip after vireo open");
    if (!reopened.ok()) return reopened.take_error();
    archive = std::move(reopened).value();
  }

  auto opf_bytes = read_package_entry(*archive, opf_path, protection, handle);
  if (!opf_bytes.ok()) return opf_bytes.take_error();
  auto opf = xml::Document::parse(*opf_bytes);
  if (!opf.ok()) return opf.take_error();

  const std::string title = metadata_text(*opf, "title").value_or("Untitled");
  const std::string language = metadata_text(*opf, "language").value_or("en");
  const std::string identifier = metadata_text(*opf, "identifier").value_or("");
  const std::optional<std::string> creator = metadata_text(*opf, "creator");

  const std::vector<xml::Element> item_elements = opf->all("item");
  OpfItems items;
  std::optional<std::string> nav_href;
  for (const auto& item : item_elements) {
    auto id = item.attr("id");
    auto href = item.attr("href");
    auto media_type = item.attr("media-type");
    if (!id || !href || !media_type) continue;
    std::string joined = publication::join_normalize(opf_dir, *href);
    if (has_token(item, "properties", "nav")) nav_href = joined;
    items.add({std::move(*id), std::move(joined), std::move(*media_type)});
  }

  const std::optional<std::string> cover = cover_id(*opf, item_elements, items, opf_dir);
  std::optional<base::Json> toc = table_of_contents(*opf, items, nav_href, *archive, protection, handle);

  base::Json reading_order = base::Json::array();
  std::unordered_set<std::string_view> spine_hrefs;  // views of hrefs in `items`
  for (const auto& itemref : opf->all("itemref")) {
    auto idref = itemref.attr("idref");
    if (!idref) continue;
    const OpfItem* item = items.find(*idref);
    if (!item) continue;
    reading_order.push_back(link_object(*item, cover));
    spine_hrefs.insert(item->href);
  }
  base::Json resources = base::Json::array();
  for (const OpfItem* item : items.in_order()) {
    if (!spine_hrefs.contains(item->href)) resources.push_back(link_object(*item, cover));
  }

  publication::PositionsList positions = publication::positions_list(reading_order, *archive);
  base::Json manifest = publication::manifest_json(title, language, identifier, publication::kEpubProfile, std::move(reading_order),
                                std::move(resources), std::move(toc));
  base::Json& metadata = manifest["metadata"];
  if (auto progression = reading_progression_of(*opf)) metadata["readingProgression"] = *progression;
  if (auto layout = layout_of(*opf)) metadata["layout"] = *layout;
  if (creator && !creator->empty()) metadata["author"] = *creator;

  Book book;
  if (handle) {
    book.source = VireoSource{std::move(handle), path};
    book.declared_lengths = std::move(declared);
  } else {
    book.source = ZipSource{path};
    book.vireo_error = std::move(vireo_error);
    book.protection = std::move(protection);
  }
  book.manifest = std::move(manifest);
  book.positions = std::move(positions);
  return book;
}

}  // namespace vizavev::epub
