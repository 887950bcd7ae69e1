#include "formats/smil.h"

#include "publication/paths.h"
#include "xml/xml.h"

namespace vizavev::formats {
namespace {

// The first element, `from` included, in document order whose id is `id`.
std::optional<xml::Element> find_by_id(const xml::Element& from, const std::string& id) {
  if (from.attr("id") == id) return from;
  for (const xml::Element& child : from.children()) {
    if (auto found = find_by_id(child, id)) return found;
  }
  return std::nullopt;
}

}  // namespace

const std::string* cached_smil(const zip::Archive& archive, SmilCache& cache, std::string_view path) {
  std::string key = publication::zip_entry_path(path);
  if (auto hit = cache.find(key); hit != cache.end()) return &hit->second;
  auto bytes = publication::read_entry(archive, key);
  if (!bytes.ok()) return nullptr;
  return &cache.emplace(std::move(key), std::move(bytes).value()).first->second;
}

SmilRefs smil_media_refs(std::string_view smil, std::string_view folder,
                         const std::optional<std::string>& fragment) {
  SmilRefs refs;
  auto doc = xml::Document::parse(smil);
  if (!doc.ok()) return refs;
  const xml::Element root = doc->root();
  std::optional<xml::Element> target;
  if (fragment) target = find_by_id(root, *fragment);
  if (!target) target = root;

  const std::optional<xml::Element> text =
      target->local_name() == "text" ? target : target->first_descendant("text");
  if (text) {
    if (auto src = text->attr("src")) {
      const size_t hash = src->find('#');
      refs.text = publication::join_normalize(folder, std::string_view(*src).substr(0, hash));
      if (hash != std::string::npos) refs.text->append(*src, hash);
    }
  }
  for (const xml::Element& audio : doc->all("audio")) {
    if (auto src = audio.attr("src")) refs.audio.push_back(publication::join_normalize(folder, *src));
  }
  return refs;
}

}  // namespace vizavev::formats
