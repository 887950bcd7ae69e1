/*
 * Writes a Readium web publication manifest as JSON text and finds the cover link in one. The
 * ManifestWriter constructor opens the top object, writes the fixed links and metadata, and leaves
 * "readingOrder" open. add appends links to whichever array is open. start_resources closes
 * "readingOrder" and opens "resources", and finish closes everything, with an optional table of
 * contents. cover_link parses with a filter that keeps only cover links, then searches the three
 * link arrays in a fixed order.
 */
#include "vizavev/publication/manifest.h"

#include <utility>

#include "base/book_limits.h"

namespace vizavev::publication {

// Members are written in ascending key order (duration, href, rel, title, type); unset optional
// ones are left out.
void write_link(base::JsonWriter& out, const Link& link) {
  out.begin_object();
  if (link.duration) {
    out.key("duration");
    out.number(*link.duration);
  }
  out.member("href", link.href);
  if (link.cover) out.member("rel", "cover");
  if (link.title) out.member("title", *link.title);
  out.member("type", link.type);
  out.end_object();
}

// out_ is bounded by kManifestCeiling and by the account; whether it overflowed is checked only in
// finish.
ManifestWriter::ManifestWriter(const Metadata& metadata, base::OpenAccount& account)
    : out_(base::kManifestCeiling, account) {
  out_.begin_object();
  out_.member("@context", "https://readium.org/webpub-manifest/context.jsonld");
  out_.raw(R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
           R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
           R"("type":"application/vnd.readium.position-list+json"}])");
  out_.key("metadata");
  out_.begin_object();
  if (metadata.author) out_.member("author", *metadata.author);
  out_.member("conformsTo", metadata.profile);
  out_.member("identifier", metadata.identifier);
  out_.member("language", metadata.language);
  if (metadata.layout) out_.member("layout", *metadata.layout);
  if (metadata.reading_progression) out_.member("readingProgression", *metadata.reading_progression);
  out_.member("title", metadata.title);
  out_.end_object();
  out_.key("readingOrder");
  out_.begin_array();
}

void ManifestWriter::add(const Link& link) { write_link(out_, link); }

void ManifestWriter::start_resources() {
  out_.end_array();
  out_.key("resources");
  out_.begin_array();
  in_resources_ = true;
}

// Rvalue-qualified, so the text is moved out and the writer is used once. If start_resources was
// never called, an empty "resources" array is written.
base::Result<std::string> ManifestWriter::finish(const TocWriter& toc) && {
  if (!in_resources_) start_resources();
  out_.end_array();
  // A manifest refused already reads no table of contents.
  if (toc && !out_.overflow()) {
    const base::JsonWriter::Mark before = out_.mark();
    out_.key("toc");
    // A toc writer that returns false is rewound to before its key, so the manifest has no "toc"
    // member at all.
    if (!toc(out_)) out_.rewind(before);
  }
  out_.end_object();
  // overflow gives the size the text would have needed, and check_manifest_text turns that into
  // the refusal against the limit.
  if (const std::optional<size_t> wanted = out_.overflow()) TRY(base::check_manifest_text(*wanted, out_.limit()));
  return std::move(out_).take();
}

namespace {

bool is_cover(const base::Json& link) {
  if (!link.is_object()) return false;
  const auto rel = link.find("rel");
  if (rel == link.end()) return false;
  // rel may be one string or an array of strings; any other type is not a cover.
  if (rel->is_string()) return rel->get_ref<const std::string&>() == "cover";
  if (!rel->is_array()) return false;
  for (const base::Json& r : *rel) {
    if (r.is_string() && r.get_ref<const std::string&>() == "cover") return true;
  }
  return false;
}

std::string string_member(const base::Json& link, const char* key) {
  const auto it = link.find(key);
  // A missing or non-string member gives an empty string.
  return it != link.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr const char* kSearched[] = {"resources", "links", "readingOrder"};

// Keeps, while parsing, only what the search reads: the three link arrays, and of their
// elements only the covers, so a manifest of thousands of links builds no tree of them.
bool keep_for_cover(int depth, base::Json::parse_event_t event, base::Json& parsed) {
  using Event = base::Json::parse_event_t;
  if (depth == 1 && event == Event::key) {
    for (const char* member : kSearched) {
      if (parsed == member) return true;
    }
    return false;
  }
  // Each finished element of a kept array is kept only when it is a cover; returning false drops
  // it from the tree.
  if (depth == 2 && (event == Event::object_end || event == Event::array_end || event == Event::value)) {
    return is_cover(parsed);
  }
  return true;
}

}  // namespace

std::optional<CoverLink> cover_link(std::string_view manifest_text) {
  // Without exceptions, malformed text yields a value that is not an object, so the result is
  // nullopt.
  const base::Json manifest = base::Json::parse(manifest_text, keep_for_cover, /*allow_exceptions=*/false);
  if (!manifest.is_object()) return std::nullopt;
  for (const char* member : kSearched) {
    const auto links = manifest.find(member);
    if (links == manifest.end() || !links->is_array()) continue;
    for (const base::Json& link : *links) {
      // The first cover found in kSearched order wins.
      if (is_cover(link)) return CoverLink{string_member(link, "href"), string_member(link, "type")};
    }
  }
  return std::nullopt;
}

}  // namespace vizavev::publication
