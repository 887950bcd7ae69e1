/*
 * Manages the books folder. books_dir creates it under the data folder, list_entries scans it into
 * library rows, and save_cover_and_meta writes a book's cover and meta sidecars next to it.
 * library_remove deletes a book together with its sidecars. A row's title, author and identifier
 * come from the meta sidecar, which list_entries creates the first time it meets a plain book that
 * lacks one; vireo packages are never opened for that. Each sidecar path is the book path with a
 * suffix appended, and the files are written with write_file_atomically.
 */
#include "library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "atomic_file.h"
#include "book_url.h"
#include "epub/manifest.h"
#include "epub/resource.h"
#include "formats/open_any.h"
#include "open_book.h"
#include "path_compare.h"
#include "util/log.h"
#include "util/text.h"
#include "zip/zip_archive.h"

namespace app {
namespace fs = std::filesystem;
using vizavev::Json;

namespace {

constexpr std::string_view kLog = "app_lib";

// Gives none when the file cannot be opened or a read error sets badbit. An empty file gives an
// empty string.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Strips every trailing ".epub" and then every trailing ".vireo". For example, "a.epub.epub" gives
// "a", while "a.epub.vireo" gives "a.epub".
std::string stem_of(std::string_view name) {
  while (name.ends_with(".epub")) name.remove_suffix(5);
  while (name.ends_with(".vireo")) name.remove_suffix(6);
  return std::string(name);
}

// Every byte but ASCII letters and digits as "%XX".
std::string encode_name(std::string_view name) {
  // The high nibble comes first, so "a.b" gives "a%2Eb" and the UTF-8 bytes C3 A9 give "%C3%A9".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Null when the meta is absent, is not an object, lacks the key, or holds a non-string value
// there.
const Json* string_member(const std::optional<Json>& meta, const char* key) {
  if (!meta || !meta->is_object()) return nullptr;
  auto it = meta->find(key);
  return it != meta->end() && it->is_string() ? &*it : nullptr;
}

// Deletes `path`; a missing file is no failure.
vizavev::Status remove_if_present(const fs::path& path) {
  // ENOENT counts as success, so a book without some of its sidecars can still be removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return vizavev::err(vizavev::lossy_utf8(path.native()) + " 삭제 실패: " + vizavev::os_error_text(errno));
}

}  // namespace

// Creates the books folder and any missing parents; a folder that already exists is no error. A
// data-folder failure is passed on with a prefix.
vizavev::Result<fs::path> books_dir(const vizavev::Result<fs::path>& data_dir) {
  if (!data_dir.ok()) return vizavev::err("앱 데이터 폴더를 못 찾음: " + data_dir.error());
  fs::path books = data_dir.value() / "books";
  std::error_code ec;
  fs::create_directories(books, ec);
  if (ec) return vizavev::err(vizavev::os_error_text(ec.value()));
  return books;
}

bool is_valid_book_name(std::string_view name) {
  // The three-character view includes the NUL, which a C string could not hold. A slash, backslash
  // or NUL anywhere rules the name out, which keeps it a single path component.
  return name.size() >= 5 && (name.ends_with(".epub") || name.ends_with(".vireo")) &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && name != "." && name != "..";
}

bool is_vireo_package(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[2];
  // Only a file starting with the zip signature "PK" is opened as an archive. It counts as a vireo
  // package only when that archive has the entry META-INF/vireodrm.pkgdna.
  if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != 'K') return false;
  auto archive = vizavev::zip::Archive::open(path.native());
  return archive.ok() && archive->find("META-INF/vireodrm.pkgdna") != nullptr;
}

fs::path sidecar_path(const fs::path& book, std::string_view suffix) {
  // Appends the suffix to the whole file name, keeping the book's extension; for example, "x.epub"
  // with suffix S gives "x.epubS".
  return fs::path(book.native() + std::string(suffix));
}

// Gives none when the file is unreadable or not strict JSON. Any JSON value is returned, object or
// not.
std::optional<Json> read_meta_sidecar(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = vizavev::parse_json_strict(*bytes);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

void save_cover_and_meta(const vizavev::Book& book, const fs::path& path) {
  const fs::path cover_path = sidecar_path(path, kCoverSuffix);
  const fs::path meta_path = sidecar_path(path, kMetaSuffix);

  bool cover_saved = false;
  if (auto link = vizavev::epub::cover_link(book.manifest)) {
    auto bytes = vizavev::epub::read_resource(book, link->href);
    // A read error or an empty resource leaves cover_saved false, and the cover is then removed
    // below.
    if (!bytes.ok()) {
      vizavev::log::warn(kLog, "표지 읽기 실패({}): {}", link->href, bytes.error());
    } else if (!bytes->empty()) {
      auto written = write_file_atomically(cover_path, *bytes);
      if (written.ok()) {
        cover_saved = true;
      } else {
        vizavev::log::warn(kLog, "표지 저장 실패 {}: {}", vizavev::lossy_utf8(cover_path.native()), written.error());
      }
    }
  }
  if (!cover_saved) ::unlink(cover_path.c_str());  // a stale cover must not outlive this save

  Json metadata = Json::object();
  // Metadata that is absent or not an object leaves an empty object, so every field takes its
  // fallback.
  if (auto it = book.manifest.find("metadata"); it != book.manifest.end() && it->is_object()) metadata = *it;
  auto text_or = [&](const char* key, Json fallback) {
    auto it = metadata.find(key);
    return it != metadata.end() && it->is_string() ? *it : fallback;
  };
  // author falls back to null, and identifier and title fall back to empty strings. cover records
  // whether this save wrote the cover file. A failed meta write is only logged.
  Json meta = {{"author", text_or("author", nullptr)},
               {"cover", cover_saved},
               {"identifier", text_or("identifier", "")},
               {"title", text_or("title", "")}};
  auto written = write_file_atomically(meta_path, vizavev::to_json_text(meta));
  if (!written.ok()) {
    vizavev::log::warn(kLog, "서재 메타 저장 실패 {}: {}", vizavev::lossy_utf8(meta_path.native()), written.error());
  }
}

nlohmann::ordered_json to_json(const std::vector<LibraryEntry>& entries) {
  using Ordered = nlohmann::ordered_json;
  // ordered_json keeps the keys in the order they are set here. An absent author or cover becomes
  // null.
  Ordered rows = Ordered::array();
  for (const LibraryEntry& e : entries) {
    Ordered row;
    row["file"] = e.file;
    row["kind"] = e.kind;
    row["title"] = e.title;
    row["author"] = e.author ? Ordered(*e.author) : Ordered(nullptr);
    row["identifier"] = e.identifier;
    row["cover"] = e.cover ? Ordered(*e.cover) : Ordered(nullptr);
    row["size"] = e.size;
    row["openedAt"] = e.opened_at;
    row["readable"] = e.readable;
    row["current"] = e.current;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<LibraryEntry> list_entries(const fs::path& books, const std::optional<std::string>& open_path) {
  std::vector<LibraryEntry> rows;
  std::error_code ec;
  fs::directory_iterator it(books, ec);
  if (ec) return rows;
  // A failed advance ends the scan with the rows read so far, and a folder that cannot be opened
  // gives no rows.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    const std::string name = entry.filename().native();
    if (name.empty() || !vizavev::is_valid_utf8(name)) continue;
    struct stat st {};
    // lstat skips symbolic links and every other non-regular entry. st then supplies the row's
    // size and time.
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_valid_book_name(name)) continue;

    LibraryEntry row;
    row.file = name;
    row.kind = is_vireo_package(entry) ? "vireo" : "plain";
    std::optional<Json> meta = read_meta_sidecar(sidecar_path(entry, kMetaSuffix));
    // Only a plain book without a readable meta sidecar is opened. On success its sidecars are
    // written and the meta is read again. On failure the row is marked unreadable and the meta
    // stays none, so the title falls back to the stem.
    if (row.kind == "plain" && !meta) {
      auto book = vizavev::formats::open_any(entry.native());
      if (book.ok()) {
        save_cover_and_meta(book.value(), entry);
        meta = read_meta_sidecar(sidecar_path(entry, kMetaSuffix));
      } else {
        vizavev::log::warn(kLog, "서재: {} 파싱 실패: {}", name, book.error());
        row.readable = false;
      }
    }
    const Json* title = string_member(meta, "title");
    std::string title_text = title ? title->get<std::string>() : std::string();
    // An empty or "Untitled" title falls back to the stem; for example, "my.book.epub" shows as
    // "my.book".
    row.title = !title_text.empty() && title_text != "Untitled" ? title_text : stem_of(name);
    if (const Json* author = string_member(meta, "author")) row.author = author->get<std::string>();
    if (const Json* id = string_member(meta, "identifier")) row.identifier = id->get<std::string>();
    struct stat cover {};
    // The cover URL is set whenever a regular cover file exists, whatever the meta's cover flag
    // says.
    if (::stat(sidecar_path(entry, kCoverSuffix).c_str(), &cover) == 0 && S_ISREG(cover.st_mode)) {
      row.cover = book_base_url() + "~cover/" + encode_name(name);
    }
    row.size = static_cast<uint64_t>(st.st_size);
    // A modification time at or before the epoch becomes 0.
    row.opened_at = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
    row.current = open_path && same_path(*open_path, entry.native());
    rows.push_back(std::move(row));
  }
  return rows;
}

vizavev::Status library_remove(std::string_view file, const vizavev::Result<fs::path>& books, OpenBook& slot) {
  // The name check runs first, so the joined path is always a direct child of the books folder.
  if (!is_valid_book_name(file)) return vizavev::err("잘못된 책 이름입니다.");
  if (!books.ok()) return vizavev::err(books.error());
  const fs::path path = books.value() / std::string(file);
  // The open book is refused before anything is deleted.
  if (is_open_book(slot, path.native())) return vizavev::err("지금 읽는 책은 지울 수 없습니다.");
  // The book is removed first, then its meta, cover and annotation sidecars. The first failure
  // returns at once and leaves the later files in place.
  for (const fs::path& p : {path, sidecar_path(path, kMetaSuffix), sidecar_path(path, kCoverSuffix),
                            sidecar_path(path, kAnnotsSuffix)}) {
    auto removed = remove_if_present(p);
    if (!removed.ok()) return removed;
  }
  return {};
}

}  // namespace app
