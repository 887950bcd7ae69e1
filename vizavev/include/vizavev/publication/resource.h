// Reading one resource of an open Book by href: what the book server answers for every
// request on the "epub" scheme.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vizavev/book.h"
#include "base/file.h"
#include "base/result.h"

namespace vizavev::publication {

// The whole resource that `href` names (normalised by zip_entry_path). Generated
// resources come first; otherwise the bytes come from the book's source: the ZIP file
// (its directory reused only while the file at the path stays the same), the whole PDF
// file whatever the href, or the package engine
// (a read shorter than the length encryption.xml declares fails with "resource truncated:
// read N of declared M bytes", of kind kDamagedContent, as does a resource the engine
// yields nothing for). ZIP and PDF resources listed in Book.protection are
// decoded (base64) or refused ("지원하지 않는 보호 방식: <algorithm>"). A resource that
// needs more memory than the process can get fails with "메모리가 부족해 읽을 수
// 없습니다: <href>". Error texts of the lower layers pass through unchanged. Reads the
// Book only; safe on several threads.
base::Result<std::string> read_resource(const Book& book, std::string_view href);

// Where the bytes of a resource lie in a file: `size` bytes at `offset` of the file open
// as `file`. For a ZIP book that is the very descriptor the book's ZIP directory was read
// from, so the offsets hold even when the file at the book's path is replaced meanwhile;
// for an engine book, a file in memory that holds the item alone.
struct FileSpan {
  std::shared_ptr<const base::Fd> file;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The span of the resource `href` names, for reading it by ranges, when read_resource
// would return its bytes as the span holds them: an entry of a ZIP book stored without
// compression or encryption, neither generated nor protected (a range of it can be read
// from the file alone; the checksum of the entry, which a part cannot be checked against,
// is checked when the resource is read whole); or an item of an engine book, which the
// engine can only read whole: read once, it is kept in memory with the book (the last
// item asked for only) and each later range costs its slice. Nothing for every other
// resource, or when the engine read fails (read_resource then tells why).
std::optional<FileSpan> stored_span(const Book& book, std::string_view href);

}  // namespace vizavev::publication
