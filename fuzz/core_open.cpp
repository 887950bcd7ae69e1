// The reading core's open path over a small generated ZIP (see input_file.h): open_any
// picks the reader by the entry names (EPUB, engine-marked EPUB, packaged web
// publication, LPF, DAISY 2.02, DAISY 3), then the manifest and positions texts are
// checked and every href the manifest names (reading order, resources, toc) is read.
// Text in front of the archive keeps a marked package from the package engine. A refusal
// is a text for the user; a crash, a leak or a broken promise is a finding.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/log.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "fuzz/quiet_xml.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/publication/resource.h"

namespace {

// A generated ZIP holds a few kilobytes, but its reading order may repeat one href
// thousands of times or name bombs; each distinct href is read once, and only so many.
constexpr std::size_t kMaxReads = 64;

void CollectHrefs(const base::Json& links, std::set<std::string>& hrefs) {
  if (!links.is_array()) return;
  for (const base::Json& link : links) {
    if (!link.is_object()) continue;
    if (const auto href = link.find("href"); href != link.end() && href->is_string()) hrefs.insert(*href);
    if (const auto children = link.find("children"); children != link.end()) CollectHrefs(*children, hrefs);
  }
}

std::string ReadFileSpan(const vizavev::publication::FileSpan& span) {
  std::string bytes(span.size, '\0');
  const auto read = base::read_at(*span.file, span.offset, bytes.data(), bytes.size());
  FUZZ_CHECK(read.ok() && *read == span.size);
  return bytes;
}

void ReadEveryHref(const vizavev::Book& book, const base::Json& manifest) {
  std::set<std::string> hrefs;
  for (const char* member : {"readingOrder", "resources", "toc"}) {
    if (const auto links = manifest.find(member); links != manifest.end()) CollectHrefs(*links, hrefs);
  }
  std::size_t reads = 0;
  for (const std::string& href : hrefs) {
    if (reads++ == kMaxReads) break;
    const auto bytes = vizavev::publication::read_resource(book, href);
    if (!bytes) {
      FUZZ_CHECK(!bytes.error().empty());
      continue;
    }
    // A resource served from its span of the file is those bytes exactly.
    if (const auto span = vizavev::publication::stored_span(book, href)) FUZZ_CHECK(ReadFileSpan(*span) == *bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietXml();
  static const bool quiet_log = (base::log::configure({}, base::log::Level::off), true);
  (void)quiet_log;
  if (!fuzz::WriteZipInput(std::string_view(reinterpret_cast<const char*>(data), size), true)) return 0;
  const auto book = vizavev::formats::open_any(fuzz::InputPath());
  if (!book) {
    FUZZ_CHECK(!book.error().empty());
    return 0;
  }
  // Only a file that starts with its archive goes to the package engine.
  const std::string prefix = fuzz::ParseZipInput(std::string_view(reinterpret_cast<const char*>(data), size)).prefix;
  if (!prefix.empty() && !prefix.starts_with("PK\x03\x04")) {
    FUZZ_CHECK(!std::holds_alternative<vizavev::VireoSource>(book->source));
  }
  // What the book server sends is one JSON object, written as the JSON layer writes that
  // value (keys in order, the same number forms). A deep table of contents nests it deeper
  // than the strict reader of a book's documents goes.
  const auto manifest = base::Json::parse(book->manifest, nullptr, false);
  FUZZ_CHECK(!manifest.is_discarded() && manifest.is_object());
  FUZZ_CHECK(base::to_json_text(manifest) == book->manifest);
  const auto positions = base::parse_json_strict(book->positions.text());
  FUZZ_CHECK(positions.ok() && base::to_json_text(*positions) == book->positions.text());
  FUZZ_CHECK((*positions)["total"] == book->positions.total());
  FUZZ_CHECK(book->positions.total() <= vizavev::publication::kMaxPositions + book->positions.size());
  ReadEveryHref(*book, manifest);
  return 0;
}
