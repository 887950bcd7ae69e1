// Small routines every reader shares: reading one ZIP entry, resolving relative hrefs,
// and the text of an XML element.
// All are pure functions of their arguments and safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/book_limits.h"
#include "base/json.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/publication/hrefs.h"
#include "vizavev/xml/tree_size.h"
#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::publication {

// Whether `href` is its own archive path (zip_entry_path would give it back unchanged): no
// query, fragment or percent-escape, and valid UTF-8. Lets a lookup skip the copy.
bool is_archive_path(std::string_view href);

// The largest document the readers parse (container, package document, navigation
// document, NCX, SMIL, DTBook, manifest JSON); a larger one is refused before it is
// inflated, so a forged size cannot make an open take gigabytes. The package engine
// applies the same ceiling (base/book_limits.h).
inline constexpr uint64_t kDocumentCeiling = base::kDocumentCeiling;

// The whole, decompressed content of the document named exactly `name`. Fails with
// "entry '<name>' not found: <cause>" when the entry is missing or its header is
// unreadable (of the kind kDamagedContent when that header runs its data into the next
// entry), with "문서가 너무 큽니다: '<name>' (N 바이트, 상한 M 바이트)" when it is
// larger than kDocumentCeiling, and with the reader's own text when its data cannot be
// read.
base::Result<std::string> read_entry(const zip::Archive& archive, std::string_view name);

// The account of the structural documents one open reads from its archive with
// read_entry, and of the lists it makes of them entry by entry (a DAISY book's clips):
// together they take no more than the expansion rule lets the whole file yield
// (base::expansion_limit of its size), and never more than base::kBookDocumentsCeiling.
// A book chooses how many documents its readers follow (a DAISY book, a SMIL file per
// heading), each up to the ceiling and a thousand times its compressed size; this keeps
// what an open reads and lists, and the time it takes, within bounds. What the open holds
// of them at once is held by its own account (base::OpenAccount). A document is counted
// by the size the directory records before it is read, so one past the account costs
// nothing, and a read that fails counts all the same. Once read, a document whose tree may
// take more than base::kTreeBytesPerDocumentByte times its size counts as that share of
// its tree instead: the time a document takes goes with its nodes, and the densest markup
// makes four times as many for its size as real markup does. `archive` must outlive it.
class BookDocuments {
 public:
  explicit BookDocuments(const zip::Archive& archive);

  const zip::Archive& archive() const { return archive_; }
  // What the account still holds.
  uint64_t left() const { return left_; }

  // The document `name`, read with read_entry and counted, refused as
  // base::check_book_documents says (base::ErrorKind::kTooLarge, as read_entry's refusal of
  // a document above the document ceiling) when the account holds less: first by the size
  // its entry records, then, once read, by what its tree may take, which it comes with for
  // the parse to hold. A name that is no entry costs nothing.
  base::Result<xml::MeasuredText> read(std::string_view name);
  // Counts `size` bytes that the open lists of the document `name`, refused as read is.
  base::Status keep(std::string_view name, uint64_t size);

 private:
  const zip::Archive& archive_;
  uint64_t left_;  // what the book may still read and list
};

// The entry named exactly `name` read with read_entry and parsed as one strict JSON
// document (base::parse_json_strict, an object holding at most base::kMaxJsonMembers
// members); a document that does not parse fails with
// "<name> 파싱 실패: <reason>", one whose tree could take more than a structural
// document may, or more than `held`'s account has left beside its text, with the refusal
// of base::check_document_tree, before it is parsed. The entry's bytes are let go once
// parsed; the tree stays in `held` for as long as the caller keeps both.
base::Result<base::Json> read_json_entry(const zip::Archive& archive, std::string_view name, base::Held& held);

// The same for a resource served as it is (a chapter, audio, video): no ceiling, only the
// archive's limit on how far an entry may expand.
base::Result<std::string> read_resource_entry(const zip::Archive& archive, std::string_view name);

// `relative` resolved against the folder `base`: "" and "." pieces are skipped, ".." drops
// the last segment (never above the root), other pieces are appended. `base` is split at
// "/" and kept as it is; a leading "/" in `relative` does not make it absolute; a query
// or fragment stays on the last segment.
std::string join_normalize(std::string_view base, std::string_view relative);

// The folder of an archive path: the text before its last "/"; empty when there is no "/"
// or the only one is the first character.
std::string dir_of(std::string_view path);

// The texts of all text and CDATA nodes below `element`, joined in document order, with
// white space trimmed at both ends.
std::string node_text(const xml::Element& element);

}  // namespace vizavev::publication
