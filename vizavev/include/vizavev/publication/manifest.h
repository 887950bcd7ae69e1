// The Readium Web Publication Manifest every reader hands to the page, written straight to
// text as a reader goes (a book of thousands of chapters builds no tree of JSON values),
// and the cover link read back out of one. Safe on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/open_account.h"
#include "base/result.h"

namespace vizavev::publication {

// Readium profiles, the manifest's "conformsTo".
inline constexpr std::string_view kEpubProfile = "https://readium.org/webpub-manifest/profiles/epub";
inline constexpr std::string_view kAudiobookProfile = "https://readium.org/webpub-manifest/profiles/audiobook";
inline constexpr std::string_view kPdfProfile = "https://readium.org/webpub-manifest/profiles/pdf";

// How deep the arrays and objects of a manifest written here may nest: a table of contents
// takes an object and an array for each level of its entries, and may have as many
// levels as the XML layer lets a navigation document or NCX nest. Whoever reads these
// manifests back must allow this much; the strict JSON reader stops at 128.
inline constexpr int kMaxManifestDepth = 512;

// How many members an object of a manifest written here may hold: a packaged
// publication's manifest keeps the book's objects as they were read, each of at most
// base::kMaxJsonMembers, and its reader adds "links" to the top-level one when the book
// has none. Whoever reads these manifests back must allow this much; the bound of a book's
// own documents is one short.
inline constexpr size_t kMaxManifestMembers = base::kMaxJsonMembers + 1;

// What "metadata" holds: the four texts of every manifest, exactly as given, and the
// three an EPUB may add.
struct Metadata {
  std::string_view title;
  std::string_view language;
  std::string_view identifier;
  std::string_view profile;  // "conformsTo"
  std::optional<std::string_view> author = {};
  std::optional<std::string_view> layout = {};
  std::optional<std::string_view> reading_progression = {};
};

// One link object of "readingOrder" or "resources": "href" and "type", and what some
// readers add.
struct Link {
  std::string_view href;
  std::string_view type;
  std::optional<std::string> title = {};
  std::optional<double> duration = {};  // seconds; a duration that is not finite is null
  bool cover = false;                   // "rel": "cover"
};

// `link` as a JSON object, members in ascending key order.
void write_link(base::JsonWriter& out, const Link& link);

// Writes a manifest: "@context", "links" (the self link to "manifest.json", then the
// position-list link to "positions.json"), "metadata", "readingOrder", "resources", and
// "toc" when the book has one, each object's members in ascending key order. The links
// of the reading order are added first, then, after start_resources(), the resources.
// The text is held to base::kManifestCeiling as it is written, and in the account of the
// open that writes it: past either, nothing more is written and the manifest is refused.
class ManifestWriter {
 public:
  // `account` must outlive the writer; the text it gives stays held in it.
  ManifestWriter(const Metadata& metadata, base::OpenAccount& account);

  void add(const Link& link);
  void start_resources();
  // Whether the text passed the ceiling: finish() refuses it, and a reader need add no
  // more.
  bool full() const { return out_.overflow().has_value(); }

  // Writes the table of contents into the writer it is given and says whether the book
  // has one; it writes nothing when not.
  using TocWriter = std::function<bool(base::JsonWriter&)>;

  // The manifest text. `toc` writes the "toc" member's array, or says there is none: then
  // the manifest has no "toc" member. Fails with base::check_manifest_text's text when the
  // text would pass the ceiling or what the account had left for it.
  base::Result<std::string> finish(const TocWriter& toc = nullptr) &&;

 private:
  base::JsonWriter out_;
  bool in_resources_ = false;
};

struct CoverLink {
  std::string href;  // empty when the link has no string "href"
  std::string type;  // empty when the link has no string "type"
};

// The first link of the manifest text `manifest` whose "rel" is "cover" or an array
// holding "cover", searched in "resources", then "links", then "readingOrder" (members
// that are not arrays are skipped); nothing when none matches or the text is no JSON.
std::optional<CoverLink> cover_link(std::string_view manifest);

}  // namespace vizavev::publication
