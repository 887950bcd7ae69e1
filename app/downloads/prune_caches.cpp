/*
 * Trims the books folder after a download. Books are listed with size and modification time,
 * sorted newest first, and summed. Each book beyond the 2 GiB running total is deleted with its
 * meta and cover sidecars, except the just-stored and the open book.
 */
#include "app/downloads/prune_caches.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "app/downloads/tee.h"
#include "app/library/library.h"
#include "app/library/path_compare.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

struct Record {
  fs::file_time_type modified;
  std::uintmax_t size;
  fs::path path;
};

// Matching sidecars are never listed, so annotation files are neither counted nor ever deleted
// here.
bool is_sidecar(const fs::path& path) {
  std::string name = base::lossy_utf8(path.filename().native());
  return name.ends_with(kMetaSuffix) || name.ends_with(kCoverSuffix) || name.ends_with(kAnnotsSuffix);
}

std::vector<Record> list_files(const fs::path& books) {
  std::vector<Record> records;
  std::error_code ec;
  fs::directory_iterator it(books, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // The link itself is inspected, so symbolic links are skipped, never followed, counted or
    // removed.
    fs::file_status status = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(status) || is_sidecar(it->path())) continue;
    fs::file_time_type modified = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    std::uintmax_t size = it->file_size(entry_ec);
    if (entry_ec) continue;
    records.push_back({modified, size, it->path()});
  }
  return records;
}

}  // namespace

void prune_caches(const fs::path& books, const fs::path& keep, const std::optional<std::string>& open) {
  std::vector<Record> records = list_files(books);
  // Stable, so files with equal times keep their directory order.
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.modified > b.modified; });
  std::uint64_t total = 0;
  for (const Record& r : records) {
    // Saturating addition: the total sticks at the maximum rather than wrapping back under the
    // limit.
    total = r.size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + r.size;
    // Sizes 1.5, 0.4 and 0.3 GiB, newest first, give totals 1.5, 1.9 and 2.2, so only the third is
    // deleted. Deleted and spared files stay in the total, so every older file goes as well.
    if (total <= kDownloadLimit) continue;
    if (same_path(r.path.native(), keep.native()) || (open && same_path(r.path.native(), *open))) {
      continue;
    }
    std::error_code ignored;
    fs::remove(r.path, ignored);
    fs::remove(sidecar_path(r.path, kMetaSuffix), ignored);
    fs::remove(sidecar_path(r.path, kCoverSuffix), ignored);
  }
}

}  // namespace app
