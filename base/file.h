// Files that must never be seen half-written (sidecars, annotations).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace base {

// The temporary name a write of `target` goes through: the full name followed by ".part",
// so the start-up clean-up of "part" files removes one left by a crash.
std::filesystem::path part_path(const std::filesystem::path& target);

// Writes `bytes` to part_path(target), flushes it to disk, then renames it over `target`
// in one step. A reader sees the old content or the new one, never a mix. The error is
// the system's error text; a failed write removes its temporary file. Safe to call from
// several threads, also for the same target.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace base
