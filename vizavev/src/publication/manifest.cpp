#include "vizavev/publication/manifest.h"

#include <utility>

namespace vizavev::publication {

base::Json manifest_json(std::string_view title, std::string_view language, std::string_view identifier,
                         std::string_view profile, base::Json reading_order, base::Json resources,
                         std::optional<base::Json> toc) {
  base::Json manifest = base::Json::object();
  manifest["@context"] = "https://readium.org/webpub-manifest/context.jsonld";
  manifest["metadata"] = {
      {"title", title},
      {"language", language},
      {"identifier", identifier},
      {"conformsTo", profile},
  };
  manifest["links"] = base::Json::array({
      {{"href", "manifest.json"}, {"rel", "self"}, {"type", "application/webpub+json"}},
      {{"href", "positions.json"},
       {"rel", "http://readium.org/position-list"},
       {"type", "application/vnd.readium.position-list+json"}},
  });
  manifest["readingOrder"] = std::move(reading_order);
  manifest["resources"] = std::move(resources);
  if (toc) manifest["toc"] = std::move(*toc);
  return manifest;
}

namespace {

bool is_cover(const base::Json& link) {
  if (!link.is_object()) return false;
  const auto rel = link.find("rel");
  if (rel == link.end()) return false;
  if (rel->is_string()) return rel->get_ref<const std::string&>() == "cover";
  if (!rel->is_array()) return false;
  for (const base::Json& r : *rel) {
    if (r.is_string() && r.get_ref<const std::string&>() == "cover") return true;
  }
  return false;
}

std::string string_member(const base::Json& link, const char* key) {
  const auto it = link.find(key);
  return it != link.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<CoverLink> cover_link(const base::Json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  for (const char* member : {"resources", "links", "readingOrder"}) {
    const auto links = manifest.find(member);
    if (links == manifest.end() || !links->is_array()) continue;
    for (const base::Json& link : *links) {
      if (is_cover(link)) return CoverLink{string_member(link, "href"), string_member(link, "type")};
    }
  }
  return std::nullopt;
}

}  // namespace vizavev::publication
