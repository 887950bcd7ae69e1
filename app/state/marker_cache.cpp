/*
 * Remembers, per path, a marked or unmarked answer with the file version from its stat, so an
 * answer is reused only while the file is unchanged. Each listing pass takes a number from
 * begin_listing and passes it to find and store, which raise the entry's seen number. end_listing
 * then drops every entry that pass did not touch. load and save keep the answers in a line-based
 * text file.
 */
#include "app/state/marker_cache.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// One number and the blank after it, taken off the front of `line`.
bool take_number(std::string_view& line, int64_t& out) {
  // The blank after the number is required, so the last number must be followed by the path: "42
  // /b/x" yields 42 and leaves "/b/x".
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out);
  if (ec != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<size_t>(end - line.data()) + 1);
  return true;
}

}  // namespace

uint64_t MarkerCache::begin_listing() {
  std::lock_guard lock(mu_);
  return ++listings_;
}

void MarkerCache::end_listing(uint64_t listing) {
  std::lock_guard lock(mu_);
  // changed_ is set only when something was removed.
  changed_ |= std::erase_if(answers_, [listing](const auto& a) { return a.second.seen < listing; }) > 0;
}

std::optional<bool> MarkerCache::find(const std::string& path, const struct stat& st, uint64_t listing) {
  std::lock_guard lock(mu_);
  auto it = answers_.find(path);
  if (it == answers_.end() || it->second.version != base::FileVersion::of(st)) return std::nullopt;
  if (it->second.seen < listing) it->second.seen = listing;
  return it->second.marked;
}

void MarkerCache::store(const std::string& path, const struct stat& st, bool marked, uint64_t listing) {
  std::lock_guard lock(mu_);
  Answer& a = answers_[path];
  a.marked = marked;
  a.version = base::FileVersion::of(st);
  if (a.seen < listing) a.seen = listing;
  changed_ = true;
}

void MarkerCache::load(const fs::path& file) {
  std::lock_guard lock(mu_);
  // Each file is read at most once per cache, even when the read fails; try_emplace keeps entries
  // already present over loaded ones.
  if (!loaded_.insert(file.native()).second) return;
  auto text = base::read_file(file);
  if (!text.ok()) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    Answer a;
    base::FileVersion& v = a.version;
    if (line.size() < 2 || (line[0] != '0' && line[0] != '1') || line[1] != ' ') continue;
    a.marked = line[0] == '1';
    line.remove_prefix(2);
    bool ok = true;
    for (int64_t* n : {&v.device, &v.inode, &v.size, &v.modified_s, &v.modified_ns, &v.changed_s, &v.changed_ns}) {
      ok = ok && take_number(line, *n);
    }
    // Example: "1 8 42 900 10 0 10 0 /b/my book.epub" gives marked true, device 8, inode 42, size
    // 900 and the path with its blank, the rest of the line.
    if (ok && !line.empty()) answers_.try_emplace(std::string(line), a);
  }
}

void MarkerCache::save(const fs::path& file) {
  std::string text;
  {
    std::lock_guard lock(mu_);
    if (!changed_) return;
    changed_ = false;
    for (const auto& [path, a] : answers_) {
      // A newline in the path would break the line format, so that entry is not written.
      if (path.find('\n') != std::string::npos) continue;
      const base::FileVersion& v = a.version;
      text += a.marked ? '1' : '0';
      for (int64_t n : {v.device, v.inode, v.size, v.modified_s, v.modified_ns, v.changed_s, v.changed_ns}) {
        text += ' ';
        text += std::to_string(n);
      }
      text += ' ';
      text += path;
      text += '\n';
    }
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (auto written = base::write_file_atomically(file, text); !written.ok()) {
    base::log::warn("app_lib", "서재 캐시 저장 실패 {}: {}", base::lossy_utf8(file.native()), written.error());
  }
}

}  // namespace app
