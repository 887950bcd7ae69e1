// Packaged Readium Web Publications: a ZIP holding "manifest.json" at its root.
#pragma once

#include <string>

#include "vizavev/book.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::formats {

// Reads the packaged publication in `archive`, opened from `path` (kept as the Book's
// source path). The archive stays owned by the caller.
// The package's own manifest is served with its "links" replaced by the links it kept
// followed by the self and position-list links; every other member is kept. A link is
// dropped when its "rel" is the string "self" or the position-list relation (a "rel" of
// any other kind keeps it), and so is a "links" member that is not an array. A positions list is built only when every reading-order item has a
// "type" containing "html", else it is empty. Fails with the read error of
// "manifest.json", "manifest.json 파싱 실패: <reason>" (also for a top-level value that is
// neither an object nor null), "readingOrder 비어 있음", or the text of what found too
// little left in `account`, which holds all the open holds at once.
base::Result<Book> open_packaged_manifest(const zip::Archive& archive, const std::string& path,
                                          base::OpenAccount& account);

}  // namespace vizavev::formats
