// The book library: one flat "books" folder in the application data folder holding book
// files and, beside each, its sidecars (".meta.json", ".cover", ".annots.json").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/marker_cache.h"
#include "app/state/app_state.h"
#include "vizavev/book.h"
#include "shell/paths.h"
#include "base/json.h"
#include "base/result.h"

namespace app {

// "<data folder>/books", created with its parents when absent. `data_dir` is the path
// resolver's answer; its failure gives "앱 데이터 폴더를 못 찾음: {}", a failed creation
// the bare system error text.
base::Result<std::filesystem::path> books_dir(const base::Result<std::filesystem::path>& data_dir);
inline base::Result<std::filesystem::path> books_dir(const shell::Paths& paths) {
  return books_dir(paths.data_dir());
}

// The book-file name rule: at least 5 bytes, ends ".epub" or ".vireo", no "/", "\" or
// NUL byte. No sidecar or ".part" name passes.
bool is_valid_book_name(std::string_view name);

// The sidecar of `book` with `suffix`: the book path's raw bytes followed by the suffix.
std::filesystem::path sidecar_path(const std::filesystem::path& book, std::string_view suffix);

inline constexpr std::string_view kMetaSuffix = ".meta.json";
inline constexpr std::string_view kCoverSuffix = ".cover";
inline constexpr std::string_view kAnnotsSuffix = ".annots.json";

// What the library shows from a meta sidecar: its string members, when it is an object.
struct MetaSidecar {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> identifier;
};

// The meta sidecar read strictly as one JSON value (no byte order mark, nesting at most
// 128 deep, nothing but white space after it), or nothing when it is missing, unreadable
// or not JSON.
std::optional<MetaSidecar> read_meta_sidecar(const std::filesystem::path& path);

// Writes the cover sidecar (or deletes a stale one) and the meta sidecar of `book`, read
// from `path`. Never fails: each failure is logged as a warning.
void save_cover_and_meta(const vizavev::Book& book, const std::filesystem::path& path);

// One row of the library view.
struct LibraryEntry {
  std::string file;
  std::string kind;  // "vireo" or "plain"
  std::string title;
  std::optional<std::string> author;
  std::string identifier;
  std::optional<std::string> cover;  // the cover URL under the book base URL
  uint64_t size = 0;
  uint64_t opened_at = 0;  // modification time, seconds since the epoch
  bool readable = true;
  bool current = false;
};

// The rows as a JSON array of objects whose members keep the declaration order above.
nlohmann::ordered_json to_json(const std::vector<LibraryEntry>& entries);

// The rows of the books folder, in directory order. `open_path` is the path of the open
// book, if any, to mark its row current. Opens a plain book only when its meta sidecar is
// missing or broken, and then writes its sidecars. The marker check's answers are taken
// from and added to `markers`, and kept in the file `markers_file` (in the application's
// cache folder) across runs when it is given. Never fails; blocking work.
std::vector<LibraryEntry> list_entries(const std::filesystem::path& books,
                                       const std::optional<std::string>& open_path, MarkerCache& markers,
                                       const std::optional<std::filesystem::path>& markers_file = std::nullopt);

// The file in the application's cache folder where library scans keep the marker check's
// answers (MarkerCache::save). The name stays as it is: the file a run leaves there is read
// back by the next.
inline constexpr std::string_view kMarkerCacheFile = "library-package-tests";

// Deletes the stored book `file` with its meta, cover and annotations sidecars, in this
// order, unless it is the open book. Missing files are passed over; any other failure
// stops at once. Texts: "잘못된 책 이름입니다.", the books_dir texts, "지금 읽는 책은 지울
// 수 없습니다.", "{} 삭제 실패: {}".
base::Status library_remove(std::string_view file, const base::Result<std::filesystem::path>& books, OpenBook& slot);

}  // namespace app
