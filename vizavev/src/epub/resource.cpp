/*
 * Serves one resource of an opened book by href: generated documents first, then the package
 * engine, else the ZIP or PDF the book came from. Bytes from the ZIP or PDF then have any
 * protection the book records for that path undone. Bytes from the engine are returned as read.
 */
#include "epub/resource.h"

#include <fmt/format.h>

#include "codec/base64_codec.h"
#include "codec/encryption.h"
#include "epub/paths.h"
#include "vireo/vireo_handle.h"
#include "zip/zip_archive.h"
#include "zip/zip_file.h"

namespace vizavev::epub {
namespace {

// The archive is opened again on every call; nothing is kept between resources.
Result<std::string> read_zip(const ZipSource& source, const std::string& path) {
  auto archive = zip::Archive::open(source.path);
  if (!archive.ok()) return archive.take_error();
  return read_entry(*archive, path);
}

Result<std::string> read_pdf(const PdfSource& source) {
  auto file = zip::File::open(source.path);
  if (!file.ok()) return file.take_error();
  // The whole file is the resource, whatever href asked for it.
  std::string bytes(file->size(), '\0');
  if (auto s = file->read_at(0, bytes.data(), bytes.size()); !s.ok()) return s.take_error();
  return bytes;
}

Result<std::string> read_engine(const Book& book, const VireoSource& source, const std::string& path) {
  auto bytes = source.handle->read(path);
  if (!bytes.ok()) return bytes;
  auto declared = book.declared_lengths.find(path);
  // Only a read shorter than the declared length fails; longer reads and paths with no declared
  // length pass.
  if (declared != book.declared_lengths.end() && bytes->size() < declared->second) {
    return err(fmt::format("resource truncated: read {} of declared {} bytes", bytes->size(), declared->second));
  }
  return bytes;
}

Result<std::string> unprotect(const Book& book, const std::string& path, std::string bytes) {
  auto algorithm = book.protection.find(path);
  if (algorithm == book.protection.end()) return bytes;
  // Base64 is the only algorithm undone here; any other recorded one fails with its name in the
  // message.
  if (algorithm->second == codec::kBase64Algorithm) return codec::Base64Codec().decrypt("", bytes);
  return err(fmt::format("지원하지 않는 보호 방식: {}", algorithm->second));
}

}  // namespace

Result<std::string> read_resource(const Book& book, std::string_view href) {
  const std::string path = zip_entry_path(href);
  if (!book.generated.empty()) {
    if (auto it = book.generated.find(path); it != book.generated.end()) return it->second;
  }
  if (const auto* engine = std::get_if<VireoSource>(&book.source)) return read_engine(book, *engine, path);
  auto bytes = std::holds_alternative<ZipSource>(book.source) ? read_zip(std::get<ZipSource>(book.source), path)
                                                              : read_pdf(std::get<PdfSource>(book.source));
  if (!bytes.ok()) return bytes;
  return unprotect(book, path, std::move(bytes).value());
}

}  // namespace vizavev::epub
