#include "vizavev/publication/resource.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <optional>

#include "vizavev/codec/base64_codec.h"
#include "vizavev/codec/encryption.h"
#include "vizavev/publication/paths.h"
#include "base/file.h"
#include "base/text.h"
#include "vizavev/vireo/vireo_handle.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev {

struct ArchiveSlot {
  std::mutex mutex;
  std::optional<base::FileVersion> version;  // of the file the archive was read from
  std::optional<zip::Archive> archive;
};

std::shared_ptr<ArchiveSlot> new_archive_slot() { return std::make_shared<ArchiveSlot>(); }

struct KeptItem {
  std::mutex mutex;
  std::string path;                       // the archive path of the item held
  std::shared_ptr<const base::Fd> bytes;  // the item, as a file in memory
  uint64_t size = 0;
};

std::shared_ptr<KeptItem> new_kept_item() { return std::make_shared<KeptItem>(); }

namespace publication {
namespace {

// The archive of the ZIP book: its central directory is kept in the book's slot while the
// file stays the same, so a book of thousands of entries is not re-indexed for every
// resource; any change to the file (replaced, rewritten, removed) reopens it.
base::Result<zip::Archive> open_book_archive(const ZipSource& source) {
  ArchiveSlot& slot = *source.archive;
  std::lock_guard lock(slot.mutex);
  struct stat st {};
  if (::stat(source.path.c_str(), &st) != 0) {
    const int error = errno;
    slot.archive.reset();  // a removed file's space is given back
    return base::err(base::os_error_text(error));
  }
  const base::FileVersion version = base::FileVersion::of(st);
  if (slot.archive && slot.version == version) return *slot.archive;
  slot.archive.reset();
  auto archive = zip::Archive::open(source.path);
  if (!archive.ok()) return archive;
  // The version of the file the directory was read from, which the path may no longer name.
  slot.version = ::fstat(archive->descriptor()->get(), &st) == 0 ? base::FileVersion::of(st) : version;
  slot.archive = *archive;
  return archive;
}

base::Result<std::string> read_zip(const ZipSource& source, const std::string& path) {
  TRY_ASSIGN(const zip::Archive archive, open_book_archive(source));
  return read_resource_entry(archive, path);
}

base::Result<std::string> read_engine(const Book& book, const VireoSource& source, const std::string& path) {
  auto bytes = source.handle->read(path);
  if (!bytes.ok()) return bytes;
  auto declared = book.declared_lengths.find(path);
  if (declared != book.declared_lengths.end() && bytes->size() < declared->second) {
    return base::err(fmt::format("resource truncated: read {} of declared {} bytes", bytes->size(), declared->second),
                     base::ErrorKind::kDamagedContent);
  }
  return bytes;
}

// The engine reads an item only whole: the item asked for by ranges stays with the book,
// as a file in memory, so every range after the first costs its slice alone. One item at
// a time; the one before is let go first.
std::optional<FileSpan> kept_span(const Book& book, const VireoSource& source, const std::string& path) {
  KeptItem& kept = *source.kept;
  std::lock_guard lock(kept.mutex);
  if (kept.bytes && kept.path == path) return FileSpan{kept.bytes, 0, kept.size};
  kept.bytes.reset();
  auto bytes = read_engine(book, source, path);
  if (!bytes.ok()) return std::nullopt;
  auto file = base::memory_file(*bytes);
  if (!file.ok()) return std::nullopt;
  kept.path = path;
  kept.bytes = std::make_shared<const base::Fd>(std::move(file).value());
  kept.size = bytes->size();
  return FileSpan{kept.bytes, 0, kept.size};
}

base::Result<std::string> unprotect(const Book& book, const std::string& path, std::string bytes) {
  auto algorithm = book.protection.find(path);
  if (algorithm == book.protection.end()) return bytes;
  if (algorithm->second == codec::kBase64Algorithm) return codec::Base64Codec().decrypt("", bytes);
  return base::err(fmt::format("지원하지 않는 보호 방식: {}", algorithm->second));
}

}  // namespace

base::Result<std::string> read_resource(const Book& book, std::string_view href) try {
  const std::string path = zip_entry_path(href);
  if (!book.generated.empty()) {
    if (auto it = book.generated.find(path); it != book.generated.end()) return it->second;
  }
  if (const auto* engine = std::get_if<VireoSource>(&book.source)) return read_engine(book, *engine, path);
  auto bytes = std::holds_alternative<ZipSource>(book.source)
                   ? read_zip(std::get<ZipSource>(book.source), path)
                   : base::read_file(std::get<PdfSource>(book.source).path);
  if (!bytes.ok()) return bytes;
  return unprotect(book, path, std::move(bytes).value());
} catch (const std::bad_alloc&) {
  // One resource too large for the memory left fails alone; the book stays open.
  return base::err("메모리가 부족해 읽을 수 없습니다: " + std::string(href));
}

std::optional<FileSpan> stored_span(const Book& book, std::string_view href) try {
  const std::string path = zip_entry_path(href);
  if (book.generated.contains(path)) return std::nullopt;
  if (const auto* engine = std::get_if<VireoSource>(&book.source)) return kept_span(book, *engine, path);
  const auto* source = std::get_if<ZipSource>(&book.source);
  if (!source || book.protection.contains(path)) return std::nullopt;
  auto archive = open_book_archive(*source);
  if (!archive.ok()) return std::nullopt;
  const zip::Entry* entry = archive->find(path);
  if (!entry || entry->encrypted || entry->method != 0 || entry->compressed_size != entry->size) return std::nullopt;
  auto offset = archive->data_offset(*entry);
  if (!offset.ok()) return std::nullopt;
  return FileSpan{archive->descriptor(), *offset, entry->size};
} catch (const std::bad_alloc&) {
  return std::nullopt;  // read_resource then gives the text
}

}  // namespace publication
}  // namespace vizavev
