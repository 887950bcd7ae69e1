// Keeping the books folder within its size limit after a download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app {

// Sums the folder's regular files (sidecars not counted) newest first by modification
// time; once the sum passes 2 GiB, deletes every further file with its ".meta.json" and
// ".cover" sidecars. Spared: `keep` (the book just stored), `open` (the book being read)
// and every ".annots.json" (the reader's own notes, kept for a later re-download).
// Never fails; unreadable entries and failed deletions are passed over.
void prune_caches(const std::filesystem::path& books, const std::filesystem::path& keep,
                  const std::optional<std::string>& open);

}  // namespace app
