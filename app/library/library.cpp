#include "app/library/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/file.h"
#include "app/library/book_url.h"
#include "vizavev/publication/manifest.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/vireo/package_marker.h"
#include "app/library/open_book.h"
#include "app/library/path_compare.h"
#include "base/log.h"
#include "base/text.h"

#include <simdjson.h>

namespace app {
namespace fs = std::filesystem;
using base::Json;

namespace {

constexpr std::string_view kLog = "app_lib";

// simdjson reads a little past the end of its input.
constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;

// Reads the sidecar `name` in the folder `dir` (AT_FDCWD for a plain path) into `buffer`,
// followed by room for simdjson's padding: its length, or nothing when it cannot be opened
// or read. A scan reads one sidecar per book, so `buffer` is reused, and a read that comes
// back shorter than asked is taken as the end of the file, as it is for a regular file: a
// sidecar takes one read. (Were a file system ever to cut a read short, the sidecar would
// not parse and the scan would write it again.) A FIFO in a sidecar's place is not
// waited for.
std::optional<size_t> read_sidecar_at(int dir, const char* name, std::string& buffer) {
  const base::Fd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  size_t used = 0;
  for (;;) {
    if (buffer.size() < used + 4096 + kPadding) buffer.resize(std::max(buffer.size() * 2, used + 4096 + kPadding));
    const size_t room = buffer.size() - kPadding - used;
    const ssize_t n = ::read(fd.get(), buffer.data() + used, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) return used;
  }
}

// The strict reading of a sidecar, member by member. Sidecars are read on every scan, so
// simdjson reads them; whatever it refuses is decided by the strict JSON reader, whose
// rules (nesting, byte order mark, numbers) are the sidecar's rules. simdjson's limit on
// nesting lies below the strict reader's, so what it accepts the strict reader accepts too.
std::optional<MetaSidecar> parse_meta_with_json(std::string_view bytes) {
  auto parsed = base::parse_json_strict(bytes);
  if (!parsed.ok()) return std::nullopt;
  MetaSidecar meta;
  const Json& json = parsed.value();
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!json.is_object()) return std::nullopt;
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
  };
  meta.title = text("title");
  meta.author = text("author");
  meta.identifier = text("identifier");
  return meta;
}

// The meta sidecar whose `size` bytes begin `buffer`, which holds kPadding more after them.
std::optional<MetaSidecar> parse_meta(std::optional<size_t> size, std::string& buffer) {
  if (!size) return std::nullopt;
  const std::string_view bytes(buffer.data(), *size);
  if (bytes.starts_with("\xEF\xBB\xBF")) return parse_meta_with_json(bytes);
  thread_local simdjson::dom::parser parser;
  thread_local const bool ready = parser.allocate(4096, 127) == simdjson::SUCCESS;
  if (!ready) return parse_meta_with_json(bytes);
  simdjson::dom::element root;
  if (parser.parse(buffer.data(), *size, false).get(root) != simdjson::SUCCESS) return parse_meta_with_json(bytes);
  MetaSidecar meta;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return meta;
  // The last of several members with one key counts, as in the strict reader.
  for (auto field : object) {
    std::optional<std::string>* target = field.key == "title"        ? &meta.title
                                         : field.key == "author"     ? &meta.author
                                         : field.key == "identifier" ? &meta.identifier
                                                                     : nullptr;
    if (!target) continue;
    std::string_view value;
    if (field.value.get_string().get(value) == simdjson::SUCCESS) {
      *target = std::string(value);
    } else {
      target->reset();
    }
  }
  return meta;
}

std::string stem_of(std::string_view name) {
  while (name.ends_with(".epub")) name.remove_suffix(5);
  while (name.ends_with(".vireo")) name.remove_suffix(6);
  return std::string(name);
}

// Appends `name` to `out` with every byte but ASCII letters and digits as "%XX".
void append_encoded(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}


// `name` in the folder `dir` is a regular file, symbolic links followed.
bool is_file_at(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

base::Result<fs::path> books_dir(const base::Result<fs::path>& data_dir) {
  if (!data_dir.ok()) return base::err("앱 데이터 폴더를 못 찾음: " + data_dir.error());
  fs::path books = data_dir.value() / "books";
  std::error_code ec;
  fs::create_directories(books, ec);
  if (ec) return base::err(base::os_error_text(ec.value()));
  return books;
}

bool is_valid_book_name(std::string_view name) {
  return name.size() >= 5 && (name.ends_with(".epub") || name.ends_with(".vireo")) &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

fs::path sidecar_path(const fs::path& book, std::string_view suffix) {
  return fs::path(book.native() + std::string(suffix));
}

std::optional<MetaSidecar> read_meta_sidecar(const fs::path& path) {
  std::string buffer;
  auto size = read_sidecar_at(AT_FDCWD, path.c_str(), buffer);
  return parse_meta(size, buffer);
}

void save_cover_and_meta(const vizavev::Book& book, const fs::path& path) {
  const fs::path cover_path = sidecar_path(path, kCoverSuffix);
  const fs::path meta_path = sidecar_path(path, kMetaSuffix);

  bool cover_saved = false;
  if (auto link = vizavev::publication::cover_link(book.manifest)) {
    auto bytes = vizavev::publication::read_resource(book, link->href);
    if (!bytes.ok()) {
      base::log::warn(kLog, "표지 읽기 실패({}): {}", link->href, bytes.error());
    } else if (!bytes->empty()) {
      auto written = base::write_file_atomically(cover_path, *bytes);
      if (written.ok()) {
        cover_saved = true;
      } else {
        base::log::warn(kLog, "표지 저장 실패 {}: {}", base::lossy_utf8(cover_path.native()), written.error());
      }
    }
  }
  if (!cover_saved) ::unlink(cover_path.c_str());  // a stale cover must not outlive this save

  // Only "metadata" is kept while the manifest text is read: the lists may be long.
  const Json manifest = Json::parse(
      book.manifest,
      [](int depth, Json::parse_event_t event, Json& parsed) {
        return depth != 1 || event != Json::parse_event_t::key || parsed == "metadata";
      },
      /*allow_exceptions=*/false);
  Json metadata = Json::object();
  if (auto it = manifest.find("metadata"); it != manifest.end() && it->is_object()) metadata = *it;
  auto text_or = [&](const char* key, Json fallback) {
    auto it = metadata.find(key);
    return it != metadata.end() && it->is_string() ? *it : fallback;
  };
  Json meta = {{"author", text_or("author", nullptr)},
               {"cover", cover_saved},
               {"identifier", text_or("identifier", "")},
               {"title", text_or("title", "")}};
  auto written = base::write_file_atomically(meta_path, base::to_json_text(meta));
  if (!written.ok()) {
    base::log::warn(kLog, "서재 메타 저장 실패 {}: {}", base::lossy_utf8(meta_path.native()), written.error());
  }
}

nlohmann::ordered_json to_json(const std::vector<LibraryEntry>& entries) {
  using Ordered = nlohmann::ordered_json;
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

std::vector<LibraryEntry> list_entries(const fs::path& books, const std::optional<std::string>& open_path,
                                       MarkerCache& markers, const std::optional<fs::path>& markers_file) {
  std::vector<LibraryEntry> rows;
  auto dir = base::Directory::open(books);
  if (!dir.ok()) return rows;
  if (markers_file) markers.load(*markers_file);
  const uint64_t listing = markers.begin_listing();
  const int dfd = dir->fd();
  // Work relative to the folder's descriptor: each lookup then skips the folder's path.
  // The name rule is applied while listing only to keep sidecar names out of the loop
  // below; the rows are the same. The names are kept one after another, each ending in a
  // NUL, in one buffer.
  std::string names;
  std::vector<std::pair<size_t, size_t>> book_names, cover_names;  // offset and length in `names`
  for (auto d = dir->next(); d.ok() && *d != nullptr; d = dir->next()) {
    const dirent* e = *d;
    const std::string_view name = e->d_name;
    const bool cover = name.ends_with(kCoverSuffix);
    if (cover ? !(e->d_type == DT_REG || (e->d_type != DT_DIR && is_file_at(dfd, e->d_name)))
              : !(is_valid_book_name(name) && base::is_valid_utf8(name))) {
      continue;
    }
    (cover ? cover_names : book_names).emplace_back(names.size(), name.size());
    names.append(name);
    names.push_back('\0');
  }
  auto name_at = [&names](std::pair<size_t, size_t> at) {
    return std::string_view(names).substr(at.first, at.second);
  };
  std::vector<std::string_view> covers;  // the cover sidecars that are files, sorted
  covers.reserve(cover_names.size());
  for (auto at : cover_names) covers.push_back(name_at(at));
  std::sort(covers.begin(), covers.end());

  // Built once for all rows and reused: the paths, sidecar names and sidecar bytes.
  const std::string cover_base = book_base_url() + "~cover/";
  std::string entry = (books / "").native();
  const size_t folder_size = entry.size();
  std::string sidecar, bytes;
  rows.reserve(book_names.size());
  for (auto at : book_names) {
    const std::string_view name = name_at(at);
    struct stat st {};
    if (::fstatat(dfd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    entry.resize(folder_size);
    entry += name;

    LibraryEntry& row = rows.emplace_back();
    row.file = name;
    std::optional<bool> vireo = markers.find(entry, st, listing);
    if (!vireo) {
      vireo = vizavev::vireo::carries_package_marker(fs::path(name), dfd);
      markers.store(entry, st, *vireo, listing);
    }
    row.kind = *vireo ? "vireo" : "plain";
    sidecar.assign(name).append(kMetaSuffix);
    std::optional<MetaSidecar> meta = parse_meta(read_sidecar_at(dfd, sidecar.c_str(), bytes), bytes);
    bool opened = false;
    if (!*vireo && !meta) {
      auto book = vizavev::formats::open_any(entry);
      if (book.ok()) {
        save_cover_and_meta(book.value(), entry);
        opened = true;
        meta = parse_meta(read_sidecar_at(dfd, sidecar.c_str(), bytes), bytes);
      } else {
        base::log::warn(kLog, "서재: {} 파싱 실패: {}", name, book.error());
        row.readable = false;
      }
    }
    if (meta && meta->title && !meta->title->empty() && *meta->title != "Untitled") {
      row.title = std::move(*meta->title);
    } else {
      row.title = stem_of(name);
    }
    if (meta) {
      row.author = std::move(meta->author);
      if (meta->identifier) row.identifier = std::move(*meta->identifier);
    }
    // A cover written by the open just above may be missing from the listing.
    sidecar.assign(name).append(kCoverSuffix);
    if (opened ? is_file_at(dfd, sidecar.c_str()) : std::binary_search(covers.begin(), covers.end(), sidecar)) {
      std::string& url = row.cover.emplace();
      url.reserve(cover_base.size() + 3 * name.size());
      url += cover_base;
      append_encoded(url, name);
    }
    row.size = static_cast<uint64_t>(st.st_size);
    row.opened_at = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
    row.current = open_path && same_path(*open_path, entry);
  }
  markers.end_listing(listing);
  if (markers_file) markers.save(*markers_file);
  return rows;
}

base::Status library_remove(std::string_view file, const base::Result<fs::path>& books, OpenBook& slot) {
  if (!is_valid_book_name(file)) return base::err("잘못된 책 이름입니다.");
  if (!books.ok()) return base::err(books.error());
  const fs::path path = books.value() / std::string(file);
  if (is_open_book(slot, path.native())) return base::err("지금 읽는 책은 지울 수 없습니다.");
  for (const fs::path& p :
       {path, sidecar_path(path, kMetaSuffix), sidecar_path(path, kCoverSuffix), sidecar_path(path, kAnnotsSuffix)}) {
    if (auto removed = base::remove_if_present(p); !removed.ok()) {
      return base::err(base::lossy_utf8(p.native()) + " 삭제 실패: " + removed.error());
    }
  }
  return {};
}

}  // namespace app
