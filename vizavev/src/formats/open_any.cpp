#include "vizavev/formats/open_any.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "vizavev/epub/epub_reader.h"
#include "vizavev/publication/manifest.h"
#include "vizavev/formats/daisy202.h"
#include "vizavev/formats/daisy3.h"
#include "vizavev/formats/lpf.h"
#include "vizavev/formats/packaged.h"
#include "base/book_limits.h"
#include "base/file.h"
#include "base/text.h"
#include "vizavev/zip/zip_archive.h"
#include "vizavev/zip/zip_file.h"

namespace vizavev::formats {
namespace {

constexpr const char* kNotZipNorPdf = "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)";
constexpr const char* kUnknownZip =
    "zip 안에서 아는 포맷 못 찾음 (container.xml/manifest.json/publication.json/ncc.html/.opf 없음)";

// Up to five bytes from the start of the file: read on until five bytes or the end of the
// file, so a short read cannot turn a PDF away.
base::Result<std::string> read_probe(const std::string& path) {
  auto fd = base::open_for_reading(path);
  if (!fd.ok()) return base::err("open '" + path + "': " + fd.error());
  return base::read_all(*fd, 5);
}

// The file stem ("a.b" for ".../a.b.pdf"), or "PDF" when the path names no file.
std::string pdf_title(const std::string& path) {
  const std::filesystem::path p(path);
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return "PDF";
  return p.stem().string();
}

base::Result<Book> open_pdf(const std::string& path, base::OpenAccount& account) {
  const std::string title = pdf_title(path);
  publication::ManifestWriter manifest(
      {.title = title, .language = "und", .identifier = path, .profile = publication::kPdfProfile}, account);
  manifest.add({.href = "publication.pdf", .type = "application/pdf", .title = title});
  Book book;
  book.source = PdfSource{path};
  TRY_ASSIGN(book.manifest, std::move(manifest).finish());
  return book;
}

bool ends_with_folded(const std::string& name, std::string_view suffix) {
  return base::ascii_lower(name).ends_with(suffix);
}

std::vector<std::string> entry_names(const zip::Archive& archive) {
  std::vector<std::string> names;
  names.reserve(archive.entries().size());
  for (const zip::Entry& entry : archive.entries()) names.emplace_back(entry.name);
  return names;
}

bool has_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool has_publication_json(const std::vector<std::string>& names) { return has_name(names, "publication.json"); }

std::optional<std::string> find_ncc_html(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (ends_with_folded(name, "ncc.html")) return name;
  }
  return std::nullopt;
}

std::optional<std::string> find_opf_entry(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (ends_with_folded(name, ".opf")) return name;
  }
  return std::nullopt;
}

std::optional<ZipRoute> route_zip(const std::vector<std::string>& names) {
  if (has_name(names, "META-INF/container.xml")) return ZipRoute{ZipFormat::kEpub, {}};
  if (has_name(names, "manifest.json")) return ZipRoute{ZipFormat::kPackagedManifest, {}};
  if (has_publication_json(names)) return ZipRoute{ZipFormat::kLpf, {}};
  if (auto ncc = find_ncc_html(names)) return ZipRoute{ZipFormat::kDaisy202, std::move(*ncc)};
  if (auto opf = find_opf_entry(names)) return ZipRoute{ZipFormat::kDaisy3, std::move(*opf)};
  return std::nullopt;
}

namespace {

base::Result<Book> open_file(const std::string& path, base::OpenAccount& account) {
  TRY_ASSIGN(const std::string probe, read_probe(path));
  if (probe == "%PDF-") return open_pdf(path, account);

  // The ZIP reader's own failure is not shown, so a file that no longer opens is told
  // apart from one that is no ZIP.
  TRY_ASSIGN(base::Fd opened, base::open_for_reading(path));
  auto file = zip::File::open(std::move(opened));
  if (!file.ok()) return base::err(kNotZipNorPdf);
  // Its directory is held for the whole open, taken from the account as it is read: a
  // file of a million entries holds some 180 megabytes of it. One too large for the
  // account, or whose entries lie over each other, is refused in its own words: the book
  // is too large or damaged, not of a format unknown.
  auto archive = zip::Archive::open(std::move(file).value(), path, account);
  if (!archive.ok()) {
    if (archive.error_kind() != base::ErrorKind::kOther) return archive.take_error();
    return base::err(kNotZipNorPdf);
  }
  // route_zip's first test by one lookup, so an EPUB, the usual book, copies no names.
  const std::optional<ZipRoute> route = archive->find("META-INF/container.xml") ? ZipRoute{ZipFormat::kEpub, {}}
                                                                                : route_zip(entry_names(*archive));
  if (!route) return base::err(kUnknownZip);
  switch (route->format) {
    case ZipFormat::kEpub:
      break;
    case ZipFormat::kPackagedManifest:
      return open_packaged_manifest(*archive, path, account);
    case ZipFormat::kLpf:
      return open_lpf(*archive, path, account);
    case ZipFormat::kDaisy202:
      return open_daisy202(*archive, path, route->entry, account);
    case ZipFormat::kDaisy3:
      return open_daisy3(*archive, path, route->entry, account);
  }
  return epub::parse(path, std::move(archive).value(), account);
}

}  // namespace

base::Result<Book> open_any(const std::string& path) {
  // A book may still ask for more memory than the process can have (a document just under
  // the ceiling, an enormous reading order): that book fails, not the process.
  try {
    // What the open holds at once, all of it in one account.
    base::OpenAccount account;
    TRY_ASSIGN(Book book, open_file(path, account));
    // The one place every book passes, whatever its format: the positions, written only
    // when first asked for, are refused here by the size they would take beside all the
    // book keeps (the account holds nothing else once the readers are done), and so is a
    // manifest that no writer held to the ceiling as it grew (a packaged publication's own).
    TRY(base::check_manifest_text(book.manifest.size()));
    TRY(base::check_positions_text(book.positions.text_bound(), std::min(base::kPositionsCeiling, account.left())));
    return book;
  } catch (const std::bad_alloc&) {
    return base::err(std::string(kOutOfMemory));
  }
}

}  // namespace vizavev::formats
