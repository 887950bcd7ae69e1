#include "vizavev/vireo/drm_marker.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/open_account.h"
#include "vizavev/vireo/package_marker.h"
#include "vizavev/zip/zip_file.h"
#include "vizavev/zip/zip_format.h"

namespace vizavev::vireo {

namespace {

bool read_exactly(const base::Fd& fd, uint64_t at, void* buf, size_t len) {
  auto got = base::read_at(fd, at, buf, len);
  return got.ok() && *got == len;
}

// The largest directory read here, some ten thousand entries: a larger one is left to the
// full reader, which reads it a block at a time within what one open may hold.
constexpr uint64_t kPlainDirectory = 1 << 20;

// The marker check for the common archive shape: "PK" at the start, the end record in
// the last 22 bytes (no comment) and a plain central directory of at most
// kPlainDirectory bytes, whose names are scanned for the marker. False for a file that
// does not start with "PK", and nothing when the archive needs the full reader (a
// comment, ZIP64, a larger directory, or one that does not add up).
// The full reader indexes every entry: over the sample books it takes 11 to 18 us a book
// against 3 here (vizavev/bench/zip_read_bench.cpp), and a library scan that has learnt
// no answer yet runs this once per book (bench/app_bench.cpp, the unlearnt listing).
std::optional<bool> listed_in_plain_directory(const base::Fd& fd, uint64_t size) {
  uint8_t head[2];
  if (!read_exactly(fd, 0, head, 2) || head[0] != 'P' || head[1] != 'K') return false;
  uint8_t end[zip::kEocdSize];
  if (size < sizeof end || !read_exactly(fd, size - sizeof end, end, sizeof end)) return std::nullopt;
  // One disk, no comment: anything else is left to the full reader.
  if (zip::get32(end) != zip::kEocdSignature || zip::get32(end + 4) != 0 ||
      zip::get16(end + 8) != zip::get16(end + 10) || zip::get16(end + 20) != 0) {
    return std::nullopt;
  }
  const uint64_t cd_size = zip::get32(end + 12), cd_offset = zip::get32(end + 16), count = zip::get16(end + 10);
  if (count == 0xffff || cd_offset == 0xffffffff || cd_size > kPlainDirectory ||
      cd_offset + cd_size > size - sizeof end) {
    return std::nullopt;
  }
  std::string cd(cd_size, '\0');
  if (!read_exactly(fd, cd_offset, cd.data(), cd.size())) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(cd.data());
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + zip::kCentralSize > cd.size() || zip::get32(p + at) != zip::kCentralSignature) return std::nullopt;
    const size_t name_len = zip::get16(p + at + 28);
    const size_t record = zip::kCentralSize + name_len + zip::get16(p + at + 30) + zip::get16(p + at + 32);
    if (at + record > cd.size()) return std::nullopt;
    if (std::string_view(cd).substr(at + zip::kCentralSize, name_len) == kPackageMarkerEntry) return true;
    at += record;
  }
  return false;
}

}  // namespace

bool carries_package_marker(const std::filesystem::path& path, int dir) {
  auto fd = base::open_for_reading(path, dir);
  if (!fd.ok()) return false;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return false;
  if (auto quick = listed_in_plain_directory(*fd, static_cast<uint64_t>(st.st_size))) return *quick;
  auto file = zip::File::open(std::move(fd).value());
  if (!file.ok()) return false;
  base::OpenAccount account;
  auto archive = zip::Archive::open(std::move(file).value(), path.string(), account);
  return archive.ok() && archive->find(kPackageMarkerEntry) != nullptr;
}

bool carries_readable_package_marker(const zip::Archive& archive) { return archive.locate(kPackageMarkerEntry).ok(); }

}  // namespace vizavev::vireo
