// The ceilings every road into a book file applies, the reading core's and the package
// engine's alike: one rule, one text, so a book is refused the same way whoever reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace base {

// The largest structural document a reader parses (container, package document,
// encryption.xml, navigation document, NCX, SMIL, DTBook, manifest JSON).
inline constexpr uint64_t kDocumentCeiling = 64u << 20;
// Above this size, compressed data may expand at most kMaxExpansion times.
inline constexpr uint64_t kExpansionFloor = 64u << 20;
inline constexpr uint64_t kMaxExpansion = 100;

// Fails with "문서가 너무 큽니다: '<name>' (N 바이트, 상한 M 바이트)" when `size` is above
// `ceiling`: kDocumentCeiling, or less when the open that reads it has less left for it.
Status check_document_size(std::string_view name, uint64_t size, uint64_t ceiling = kDocumentCeiling);

// The most memory the tree of one structural document may take, counted by the reader
// that builds it from its records' sizes before it builds it. A few bytes of markup can
// ask for a record of dozens (an empty element is four), so a document under
// kDocumentCeiling could otherwise take a gigabyte.
inline constexpr uint64_t kDocumentTreeCeiling = 256u << 20;

// Fails with "문서 구조가 너무 큽니다: '<name>' (트리 최대 N 바이트, 상한 M 바이트)" when
// `tree_bytes`, what the tree of the document may take at most, is above `ceiling`:
// kDocumentTreeCeiling, or less when the open that reads it has less left for it.
Status check_document_tree(std::string_view name, uint64_t tree_bytes, uint64_t ceiling = kDocumentTreeCeiling);

// The most that the structural documents of one book may read in all, together with the
// lists the reader makes of them entry by entry (a DAISY book's SMIL files, DTBooks and
// NCX, and the audio clips it lists, each of which costs far more than its markup),
// however large its file: the expansion rule alone lets a book of a few megabytes of
// compressed markup read gigabytes, one document after another, each let go before the
// next (what an open holds of them at once is held by kOpenCeiling).
// Real DAISY books hold well under a megabyte of markup, and a long full-text one some tens
// of megabytes; 128 MiB is several times that.
inline constexpr uint64_t kBookDocumentsCeiling = 128u << 20;

// Once read, a document counts against kBookDocumentsCeiling as its size or as this share
// of what its tree may take, whichever is more. The time a document takes to read goes with
// the nodes of its tree more than with its bytes: real markup (a SMIL par with its text and
// audio, an NCX entry, a DTBook sentence) builds a tree four or five times its size and
// counts as its size or a little more, but the densest (an empty element every four bytes)
// builds one sixteen times its size and counts four times, so that its 32 MiB, parsed and
// walked or converted, take about as long as 128 MiB of real markup: some 1.5 s at most.
inline constexpr uint64_t kTreeBytesPerDocumentByte = 4;

// Fails with "책의 문서가 너무 많이 풀립니다: '<name>' (N 바이트, 남은 한도 M 바이트)" when a
// document of `size` bytes (or counted as that many, kTreeBytesPerDocumentByte), or what
// the reader lists of it, is more than the `left` bytes that the documents before it
// leave of what the book may read in all.
Status check_book_documents(std::string_view name, uint64_t size, uint64_t left);

// The most bytes of the two texts the reading core writes for one book: its manifest (and
// a table of contents on its way into it) and its positions list. Each of their entries
// repeats an href, which the folder of a package document or a navigation document, up to
// 64 KiB long, goes into, so a book of a few kilobytes could otherwise ask for gigabytes.
// Each ceiling holds its text alone; what the text takes beside all else an open holds is
// held by kOpenCeiling. The largest that real books give, the lists of a million entries,
// take 50 MB of manifest and 130 MB of positions.
inline constexpr uint64_t kManifestCeiling = 96u << 20;
inline constexpr uint64_t kPositionsCeiling = 192u << 20;

// Fail with "책에서 만든 문서가 너무 큽니다: 'manifest.json' (N 바이트, 상한 M 바이트)", or the
// same for 'positions.json', when `size`, what the text takes or would take, is above
// `ceiling`: its own, or less when the open that writes it has less left for it.
Status check_manifest_text(uint64_t size, uint64_t ceiling = kManifestCeiling);
Status check_positions_text(uint64_t size, uint64_t ceiling = kPositionsCeiling);

// What one open of a book may hold at once, counted in one account (base/open_account.h):
// the ceilings above bound each document and text alone, but an open holds several at
// once (a package document's text and tree beside the items read from it, a navigation
// document beside the manifest, the positions text beside all the book keeps). Each
// holder takes its share before it holds it, so the largest books (a package document of
// 64 MiB listing 1.3 million items: 66 MB of text, 233 MB of tree and 80 MB of items)
// open, and any book past the account is refused. What is not counted (small records,
// the allocator's own, the program) takes the rest of 512 MiB.
inline constexpr uint64_t kOpenCeiling = 448u << 20;

// What the package engine keeps of a marked package it opened, as long as the book is
// open: the trees of its documents and the manifest items read from them, within its own
// account for them (256 MiB), and 16 MiB of its state. A marked open holds it in its
// account besides the engine's directory of the archive.
inline constexpr uint64_t kEngineShare = 272u << 20;

// Fails with "entry expands too far: N bytes from M compressed bytes" when `size` bytes
// from `compressed` bytes break the expansion rule.
Status check_expansion(uint64_t size, uint64_t compressed);

// The most bytes that `compressed` bytes may expand to under the rule.
uint64_t expansion_limit(uint64_t compressed);

}  // namespace base
