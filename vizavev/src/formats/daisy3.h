// DAISY 3 books, found by their package (.opf) entry; DTBook text is served converted.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json.h"
#include "vizavev/book.h"
#include "vizavev/formats/smil.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::formats {

// Reads the DAISY 3 book in `archive`, opened from `path` (kept as the Book's source
// path), whose package document is the entry `opf_entry` (its stored name). The archive
// stays owned by the caller.
//
// With DTBook documents in the manifest (taken in document order), each is converted to
// XHTML once, here, and kept in Book.generated under the archive path of its converted
// name; the reading order lists the converted names, and the NCX table of contents is
// pointed at them. Without DTBook, the distinct audio clips of the spine's SMIL files make
// an audiobook. Fails with the read error of the package or of a DTBook,
// "OPF 파싱 실패: <reason>", a DTBook conversion error, a text naming two DTBooks that would
// share one converted name, the refusal of base::check_book_documents when the documents
// it reads (package, DTBooks, NCX, SMIL files) pass what the book's documents may read
// (publication::BookDocuments), "DAISY 3: dtbook도 오디오도 없음", or the text of what found
// too little left in `account`, which holds all the open holds at once.
base::Result<Book> open_daisy3(const zip::Archive& archive, const std::string& path, const std::string& opf_entry,
                               base::OpenAccount& account);

// The name a DTBook path is served under: every trailing ".xml" removed, then
// ".converted.xhtml" appended ("text/book.xml" -> "text/book.converted.xhtml").
std::string dtbook_converted_name(std::string_view dtbook_path);

// DTBook archive path (publication::zip_entry_path form) -> its converted name as written in the
// package.
using DtbookRenames = std::unordered_map<std::string, std::string>;

// Writes into `out`, as one value, a table of contents, the text of an array of entries as
// epub::write_ncx_toc writes it, its hrefs rewritten to point into converted documents: an
// href into a SMIL file (read through `documents`) follows the text reference of the SMIL
// point; an href to a DTBook takes its converted name; the fragment is kept. Hrefs that
// resolve to nothing known stay as they are, and so does everything else: a text that is
// no array is written unchanged. The text is rewritten as it is read, with no tree of it
// (an NCX of a million entries would make a gigabyte of one), straight into `out`, whose
// limit holds what the longer hrefs add. Fails as SmilCache::get does when a SMIL file the
// entries point into is refused, and with SmilCache::want's when the open cannot hold the
// points they ask for; what `out` holds then is to be dropped.
base::Status daisy_nav_from_smil(std::string_view toc, publication::BookDocuments& documents, SmilCache& smil_cache,
                                 const DtbookRenames& renames, base::JsonWriter& out);

}  // namespace vizavev::formats
