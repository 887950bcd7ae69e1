// DAISY 2.02 talking books, found by their ncc.html.
#pragma once

#include <string>

#include "vizavev/book.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::formats {

// Reads the DAISY 2.02 book in `archive`, opened from `path` (kept as the Book's source
// path), whose navigation control centre is the entry `ncc_entry` (its stored name).
// The archive stays owned by the caller.
//
// Each h1-h6 heading of ncc.html links into a SMIL file; the text documents the SMIL
// points name make a text book (reading order in first-seen order, a flat toc of the
// headings, positions by entry size); when the SMIL files name only audio, the distinct
// clips make an audiobook. A SMIL file that is missing or does not parse gives nothing.
// Fails with the read error of the ncc entry, "ncc.html 파싱 실패: <reason>", the refusal of
// base::check_book_documents when ncc.html and the SMIL files pass what the book's
// documents may read (publication::BookDocuments), "DAISY 2.02: smil에서 텍스트/오디오 못
// 찾음", or the refusal of the ceiling or of what found too little left in `account`,
// which holds all the open holds at once, naming the document or text it refused.
base::Result<Book> open_daisy202(const zip::Archive& archive, const std::string& path, const std::string& ncc_entry,
                                 base::OpenAccount& account);

}  // namespace vizavev::formats
