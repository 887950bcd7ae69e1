#include "app/library/annotations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <sys/stat.h>

#include <system_error>

#include "base/file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "app/library/library.h"
#include "app/library/open_book.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// Moves the sidecar that is not text to the first free name "<sidecar>.unreadable",
// "<sidecar>.unreadable-1", ..., so that the next save cannot replace the reader's records.
// The moved name, or the system's text when it cannot be moved.
base::Result<fs::path> keep_aside(const fs::path& sidecar) {
  for (int n = 0; n < 1000; ++n) {
    fs::path aside = sidecar.native() + ".unreadable" + (n == 0 ? "" : "-" + std::to_string(n));
    // link() never replaces a file, so an earlier unreadable sidecar stays too.
    if (::link(sidecar.c_str(), aside.c_str()) == 0) {
      ::unlink(sidecar.c_str());
      return aside;
    }
    if (errno != EEXIST) return base::err(base::os_error_text(errno));
  }
  return base::err(base::os_error_text(EEXIST));
}

}  // namespace

namespace {

base::Result<std::optional<std::string>> load_file(const fs::path& path) {
  auto failure = [](const std::string& why) { return base::err("주석을 읽지 못했습니다: " + why); };
  // A failure to open or read may pass (no descriptor left, an I/O error): the file stays
  // where it is, and the page, which saves nothing over what it could not read, finds the
  // notes again next time.
  const base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return failure(base::os_error_text(errno));
  }
  auto read = base::read_all(fd);
  if (!read.ok()) return failure(read.error());
  std::string text = std::move(read).value();
  if (base::is_valid_utf8(text)) return std::optional<std::string>(std::move(text));
  // Read whole and not text: it never becomes readable, so it is moved out of the way of
  // the next save and kept.
  auto aside = keep_aside(path);
  return failure("stream did not contain valid UTF-8" +
                 (aside.ok() ? " (읽지 못한 주석 파일은 " + base::lossy_utf8(aside.value().filename().native()) +
                                   " 으로 옮겨 두었습니다)"
                             : " (읽지 못한 주석 파일을 옮기지 못했습니다: " + aside.error() + ")"));
}

base::Status save_file(const fs::path& path, std::string_view json) {
  if (base::trim_ws(json) == "[]") {
    if (auto removed = base::remove_if_present(path); !removed.ok())
      return base::err("주석 삭제 실패: " + removed.error());
    return {};
  }
  if (json.size() > kAnnotationsCap) {
    return base::err("주석 파일이 너무 큽니다(" + std::to_string(json.size() / 1048576) + "MB, 상한 " +
                     std::to_string(kAnnotationsCap / 1048576) + "MB). 이미지를 줄여 주세요.");
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // the places folder on first use
  auto written = base::write_file_atomically(path, json);
  if (!written.ok()) return base::err("주석 저장 실패: " + written.error());
  return {};
}

// The modification time of `path` in nanoseconds, or nothing when it cannot be read.
std::optional<int64_t> modified_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// A book the user picked from their own folders (outside the books folder) keeps the
// reader's place in the application's own copy of its annotations, never beside the book
// unasked. `path` is nothing when the data folder is unknown.
struct OwnCopy {
  bool picked = false;
  std::optional<fs::path> path;
};

OwnCopy own_copy(const shell::Paths& paths, const std::string& book) {
  auto data = paths.data_dir();
  if (!data.ok()) return {true, std::nullopt};
  auto books = books_dir(data);
  if (books.ok() && is_in_books_folder(book, books.value())) return {};
  return {true, place_path(data.value(), book)};
}

}  // namespace

fs::path place_path(const fs::path& data_dir, const fs::path& book) {
  return data_dir / "places" / (base::sha256_hex(book.native()) + std::string(kAnnotsSuffix));
}

base::Result<std::optional<std::string>> load_annotations(const fs::path& book) {
  return load_file(sidecar_path(book, kAnnotsSuffix));
}

base::Status save_annotations(const fs::path& book, std::string_view json) {
  return save_file(sidecar_path(book, kAnnotsSuffix), json);
}

base::Result<std::optional<std::string>> annots_load(const shell::Paths& paths, OpenBook& slot) {
  TRY_ASSIGN(const std::string path, open_book_path(slot));
  const fs::path sidecar = sidecar_path(path, kAnnotsSuffix);
  if (const OwnCopy own = own_copy(paths, path); own.path) {
    // The newer of the two: the own copy is written by the place saves, the sidecar by the
    // reader's own, which remove the copy.
    auto own_time = modified_ns(*own.path);
    auto sidecar_time = modified_ns(sidecar);
    if (own_time && (!sidecar_time || *own_time >= *sidecar_time)) return load_file(*own.path);
  }
  return load_file(sidecar);
}

base::Status annots_save(const shell::Paths& paths, OpenBook& slot, std::string_view json, bool place) {
  TRY_ASSIGN(const std::string path, open_book_path(slot));
  const OwnCopy own = own_copy(paths, path);
  // Without the data folder, the place of a picked book stays in the page alone.
  if (place && own.picked) return own.path ? save_file(*own.path, json) : base::Status();
  TRY(save_annotations(path, json));
  if (own.path) ::unlink(own.path->c_str());  // the sidecar now holds the newest records
  return {};
}

}  // namespace app
