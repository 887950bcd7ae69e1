/*
 * Caches the package-test answer for each path together with the version of the file it was found
 * for, all guarded by one mutex. find returns an answer only when the stored version equals the
 * one derived from the current stat; store records an answer and marks the cache changed. load
 * merges a text file of earlier answers, once per file name, without overriding answers already in
 * memory. save writes every answer back only when something was stored since the last save.
 */
#include "library/package_test_cache.h"

#include <sstream>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

std::optional<bool> PackageTestCache::find(const std::string& path, const struct stat& st) {
  std::lock_guard lock(mu_);
  auto it = answers_.find(path);
  // A stale version yields no answer, so a changed file is tested again and its new answer is
  // stored over the old one.
  if (it == answers_.end() || it->second.version != base::FileVersion::of(st)) return std::nullopt;
  return it->second.vireo;
}

void PackageTestCache::store(const std::string& path, const struct stat& st, bool vireo) {
  std::lock_guard lock(mu_);
  answers_[path] = {vireo, base::FileVersion::of(st)};
  changed_ = true;
}

void PackageTestCache::load(const fs::path& file) {
  std::lock_guard lock(mu_);
  // A second load of the same file returns at once; loading never sets changed_.
  if (!loaded_.insert(file.native()).second) return;
  auto text = base::read_file(file);
  if (!text.ok()) return;
  std::istringstream in(std::move(text).value());
  Answer a;
  base::FileVersion& v = a.version;
  std::string path;
  // Each line holds 0 or 1, seven version numbers, one space, then the path up to the line end;
  // reading stops at the first line that does not fit, and the lines before it are kept.
  while (in >> a.vireo &&
         (in >> v.device >> v.inode >> v.size >> v.modified_s >> v.modified_ns >> v.changed_s >> v.changed_ns) &&
         in.get() == ' ' && std::getline(in, path)) {
    // try_emplace leaves answers already stored in this run in place of older ones from the file.
    answers_.try_emplace(path, a);
  }
}

void PackageTestCache::save(const fs::path& file) {
  std::string text;
  {
    std::lock_guard lock(mu_);
    if (!changed_) return;
    // Cleared under the lock before writing, so a failed write is not tried again until a new
    // answer is stored.
    changed_ = false;
    for (const auto& [path, a] : answers_) {
      // A path containing a line feed cannot fit the one-line format, so it is left out of the
      // file.
      if (path.find('\n') != std::string::npos) continue;
      const base::FileVersion& v = a.version;
      text += a.vireo ? '1' : '0';
      for (int64_t n : {v.device, v.inode, v.size, v.modified_s, v.modified_ns, v.changed_s, v.changed_ns}) {
        text += ' ' + std::to_string(n);
      }
      text += ' ' + path + '\n';
    }
  }
  std::error_code ec;
  // A failure here is ignored; the write that follows reports it.
  fs::create_directories(file.parent_path(), ec);
  if (auto written = base::write_file_atomically(file, text); !written.ok()) {
    base::log::warn("app_lib", "서재 캐시 저장 실패 {}: {}", base::lossy_utf8(file.native()), written.error());
  }
}

}  // namespace app
