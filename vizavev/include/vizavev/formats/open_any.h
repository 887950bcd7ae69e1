// The reading core's single entry point for opening a publication file: a plain PDF by
// its first five bytes, otherwise a ZIP container handed to the reader its entry names
// select. Holds no state; separate calls may run at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vizavev/book.h"
#include "base/result.h"

namespace vizavev::formats {

// Reads the publication at `path` into a Book. Failures are texts shown to the user as
// they are: "open '<path>': <system error>", the system error alone when the file cannot
// be read or reopened, "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)" for a file that is
// neither PDF nor ZIP, "zip 안에서 아는 포맷 못 찾음 (...)" for a ZIP of no known format,
// or the selected reader's own text, base::check_manifest_text's or check_positions_text's
// when the manifest or the positions list would pass its ceiling, and kOutOfMemory when the
// book needs more memory than the process can get. All the open holds at once (the
// archive's directory, the documents, what is made of them, the engine's share) is held
// in one account of base::kOpenCeiling, and a book that would pass it is refused with the
// text of what found it full (the archive's own directory: base::check_document_size's
// text naming `path`). Nothing stays open afterwards except the engine handle of an
// engine-read EPUB.
base::Result<Book> open_any(const std::string& path);

inline constexpr std::string_view kOutOfMemory = "메모리가 부족해 이 책을 열 수 없습니다.";

// The readers a ZIP container can go to.
enum class ZipFormat { kEpub, kPackagedManifest, kLpf, kDaisy202, kDaisy3 };

struct ZipRoute {
  ZipFormat format;
  std::string entry;  // the stored name of the ncc.html (DAISY 2.02) or .opf (DAISY 3)
};

// The reader for a ZIP with these entry names (in stored order), by the first test that
// holds: "META-INF/container.xml", "manifest.json", "publication.json" (exact whole
// names), then an ncc.html, then an .opf entry; nothing when none holds.
std::optional<ZipRoute> route_zip(const std::vector<std::string>& names);

// Some name is exactly "publication.json".
bool has_publication_json(const std::vector<std::string>& names);

// The first name whose A-Z-folded form ends with "ncc.html", as stored.
std::optional<std::string> find_ncc_html(const std::vector<std::string>& names);

// The first name whose A-Z-folded form ends with ".opf", as stored.
std::optional<std::string> find_opf_entry(const std::vector<std::string>& names);

}  // namespace vizavev::formats
