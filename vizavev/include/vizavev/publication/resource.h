// Reading one resource of an open Book by href: what the book server answers for every
// request on the "epub" scheme.
#pragma once

#include <string>
#include <string_view>

#include "vizavev/book.h"
#include "base/result.h"

namespace vizavev::publication {

// The whole resource that `href` names (normalised by zip_entry_path). Generated
// resources come first; otherwise the bytes come from the book's source: the ZIP file
// (its directory reused only while the file at the path stays the same), the whole PDF
// file whatever the href, or the package engine
// (a read shorter than the length encryption.xml declares fails with "resource truncated:
// read N of declared M bytes"). ZIP and PDF resources listed in Book.protection are
// decoded (base64) or refused ("지원하지 않는 보호 방식: <algorithm>"). A resource that
// needs more memory than the process can get fails with "메모리가 부족해 읽을 수
// 없습니다: <href>". Error texts of the lower layers pass through unchanged. Reads the
// Book only; safe on several threads.
base::Result<std::string> read_resource(const Book& book, std::string_view href);

}  // namespace vizavev::publication
