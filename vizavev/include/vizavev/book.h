// Book: one opened publication, the single form every format reader produces and
// everything after the readers (resource reading, the book server) works from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "base/result.h"
#include "vizavev/publication/positions.h"

namespace vizavev {

namespace vireo {
class VireoHandle;
}

// The open archive of a ZIP book, kept between its resource reads (publication/resource.h).
struct ArchiveSlot;
std::shared_ptr<ArchiveSlot> new_archive_slot();

// The item of an engine book last read for a byte range, kept for the ranges that follow
// (publication/resource.h).
struct KeptItem;
std::shared_ptr<KeptItem> new_kept_item();

// Where a Book's bytes come from.
struct ZipSource {
  std::string path;
  // The archive the resource reads share while the file at `path` stays the same. It goes
  // with the last copy of the Book, so a closed or deleted book holds no descriptor.
  std::shared_ptr<ArchiveSlot> archive = new_archive_slot();
};
struct PdfSource {
  std::string path;  // every read returns the whole file
};
struct VireoSource {
  std::shared_ptr<vireo::VireoHandle> handle;  // the engine package closes with its last share
  std::string path;
  // Goes with the last copy of the Book, and the memory of the item with it.
  std::shared_ptr<KeptItem> kept = new_kept_item();
};
using BookSource = std::variant<ZipSource, PdfSource, VireoSource>;

struct Book {
  BookSource source;
  // Why the package engine refused a package marked for it (the book is then read from
  // the ZIP), with the refusal's kind; absent otherwise.
  std::optional<base::Error> vireo_error;
  // The web-publication manifest's JSON text, served as "manifest.json" as it is.
  std::string manifest;
  publication::PositionsList positions;  // served as "positions.json"; empty when nothing is measured
  // Resources made at open time, keyed by archive path; read before the archive.
  std::unordered_map<std::string, std::string> generated;
  // Archive path to the encryption algorithm of a resource that must be decoded, or to
  // the compression namespace's URI for one stored compressed (ZIP-read books).
  std::unordered_map<std::string, std::string> protection;
  // Archive path to the length declared by encryption.xml (engine-read books).
  std::unordered_map<std::string, uint64_t> declared_lengths;
};

// The path the Book was opened from, whatever its source.
const std::string& book_path(const Book& book);

}  // namespace vizavev
