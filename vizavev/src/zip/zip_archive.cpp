#include "vizavev/zip/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <span>
#include <tuple>
#include <unordered_map>

#include "vizavev/zip/zip_decode.h"
#include "vizavev/zip/zip_file.h"
#include "vizavev/zip/zip_format.h"

namespace vizavev::zip {

struct Archive::Directory {
  // The central directory as read, a block at a time: entry names point into the blocks.
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, size_t> index;
  uint64_t held = 0;  // what the three take
};

namespace {

// The directory is read a block at a time as its records are parsed, each block beginning
// at a record, so that a record lies whole in one block and the names pointing into it
// never move. A block holds the largest record (46 bytes and three fields of up to 64 KiB)
// five times over.
constexpr size_t kBlock = 1 << 20;
// What the index takes for each entry: its node (four words and the allocator's own) and
// at most two buckets (their number is a prime a little above the entries').
constexpr uint64_t kIndexedBytes = 48 + 2 * sizeof(void*);

// The refusal of the directory of `name` once `held` could not take more.
base::Error refused(const base::Held& held, std::string_view name) {
  return base::refusal(held, [name](uint64_t size, uint64_t ceiling) {
    return base::check_document_size(name, size, ceiling);
  });
}

// Where the central directory is and how many entries it holds.
struct CentralDirectory {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t count = 0;
  uint64_t end = 0;  // first byte after the space the directory may occupy
};

// Where in `tail` (the last bytes of the file) the end record lies: the record whose
// comment ends the file wins; failing that (bytes appended after the archive), the last
// record whose comment fits. With `ending_only`, only the first kind counts. `tail.size()`
// when there is none.
size_t find_end_record(std::span<const uint8_t> tail, bool ending_only) {
  size_t found = tail.size();
  for (size_t at = tail.size() - kEocdSize + 1; at-- > 0;) {
    if (get32(&tail[at]) != kEocdSignature) continue;
    const size_t end = at + kEocdSize + get16(&tail[at + 20]);
    if (end == tail.size()) return at;
    if (!ending_only && end < tail.size() && found == tail.size()) found = at;
  }
  return found;
}

// Finds the end-of-central-directory record (scanning back over a comment) and, when a
// ZIP64 locator precedes it, the ZIP64 record.
base::Result<CentralDirectory> find_central_directory(const File& file) {
  if (file.size() < kEocdSize) return base::err("not a ZIP archive: file too small");
  // Most archives have no comment: their record is looked for in the last bytes first,
  // and the whole space a comment may take is read only when it is not there.
  constexpr size_t kFirstTail = 1024;
  const size_t whole_tail = static_cast<size_t>(std::min<uint64_t>(file.size(), kEocdSize + kMaxComment));
  size_t tail_len = std::min(whole_tail, kFirstTail);
  std::vector<uint8_t> tail(tail_len);
  TRY(file.read_at(file.size() - tail_len, tail.data(), tail_len));
  size_t found = find_end_record(tail, tail_len < whole_tail);
  if (found == tail_len && tail_len < whole_tail) {
    tail_len = whole_tail;
    tail.resize(tail_len);
    TRY(file.read_at(file.size() - tail_len, tail.data(), tail_len));
    found = find_end_record(tail, false);
  }
  if (found == tail_len) return base::err("not a ZIP archive: end of central directory record not found");
  const uint64_t tail_start = file.size() - tail_len;
  const size_t at = found;
  const uint8_t* e = &tail[at];
  const uint64_t eocd_pos = tail_start + at;
  if (get16(e + 4) != 0 || get16(e + 6) != 0) return base::err("multi-disk ZIP archives are not supported");
  CentralDirectory cd{get32(e + 16), get32(e + 12), get16(e + 10), eocd_pos};

  uint8_t loc[kZip64LocatorSize];
  if (eocd_pos >= kZip64LocatorSize) {
    TRY(file.read_at(eocd_pos - kZip64LocatorSize, loc, sizeof loc));
    if (get32(loc) == kZip64LocatorSignature) {
      const uint64_t rec_pos = get64(loc + 8);
      const uint64_t rec_limit = eocd_pos - kZip64LocatorSize;
      if (rec_pos > rec_limit || rec_limit - rec_pos < kZip64EocdSize)
        return base::err("ZIP64 end of central directory record lies outside the file");
      uint8_t rec[kZip64EocdSize];
      TRY(file.read_at(rec_pos, rec, sizeof rec));
      if (get32(rec) != kZip64EocdSignature) return base::err("invalid ZIP64 end of central directory record");
      if (get32(rec + 16) != 0 || get32(rec + 20) != 0) return base::err("multi-disk ZIP archives are not supported");
      cd = {get64(rec + 48), get64(rec + 40), get64(rec + 32), rec_pos};
    }
  }
  if (cd.offset > cd.end || cd.size > cd.end - cd.offset) return base::err("central directory lies outside the file");
  if (cd.count > cd.size / kCentralSize) return base::err("entry count does not fit the central directory");
  return cd;
}

// Replaces saturated 32-bit fields of `entry` with the values of a ZIP64 extra field.
base::Status apply_zip64_extra(const uint8_t* p, size_t len, uint32_t size32, uint32_t csize32, uint32_t offset32,
                               Entry& entry) {
  for (size_t pos = 0; pos + 4 <= len;) {
    const uint16_t id = get16(p + pos);
    const size_t field_len = get16(p + pos + 2);
    pos += 4;
    if (field_len > len - pos) break;
    if (id == 0x0001) {
      size_t at = pos;
      for (auto [value32, target] : {std::pair{size32, &entry.size}, std::pair{csize32, &entry.compressed_size},
                                     std::pair{offset32, &entry.local_header_offset}}) {
        if (value32 != 0xffffffff) continue;
        if (pos + field_len - at < 8) return base::err("ZIP64 extra field too short");
        *target = get64(p + at);
        at += 8;
      }
      return {};
    }
    pos += field_len;
  }
  if (size32 == 0xffffffff || csize32 == 0xffffffff || offset32 == 0xffffffff)
    return base::err("ZIP64 extra field missing");
  return {};
}

// Reads the records of the central directory into `blocks`, and into `entries` an entry
// for each, whose name points into its block. Each block and each growth of the entries
// (never past the count the end record claims) is taken from `held` before it is
// allocated; `name` names the archive in a refusal.
base::Status read_entries(const File& file, const CentralDirectory& cd, std::string_view name, base::Held& held,
                          std::vector<std::unique_ptr<uint8_t[]>>& blocks, std::vector<Entry>& entries) {
  const uint64_t end = cd.offset + cd.size;
  uint64_t offset = cd.offset;  // of the record being parsed, in the file
  const uint8_t* h = nullptr;   // that record in the last block read
  size_t in_block = 0;          // the bytes of that block from the record on
  // Reads the next block from the record on, when the bytes it needs pass the last one.
  const auto read_block = [&]() -> base::Status {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlock, end - offset));
    if (!held.grow(size)) return refused(held, name);
    h = blocks.emplace_back(std::make_unique_for_overwrite<uint8_t[]>(size)).get();
    in_block = size;
    return file.read_at(offset, blocks.back().get(), size);
  };
  for (uint64_t i = 0; i < cd.count; ++i) {
    auto where = [i] { return "central directory entry " + std::to_string(i) + ": "; };
    if (end - offset < kCentralSize) return base::err(where() + "invalid central directory header");
    if (in_block < kCentralSize) TRY(read_block());
    if (get32(h) != kCentralSignature) return base::err(where() + "invalid central directory header");
    const size_t name_len = get16(h + 28), extra_len = get16(h + 30), comment_len = get16(h + 32);
    const size_t record = kCentralSize + name_len + extra_len + comment_len;
    if (end - offset < record) return base::err(where() + "header runs past the central directory");
    if (in_block < record) TRY(read_block());
    Entry e;
    e.flags = get16(h + 8);
    e.encrypted = (e.flags & 1) != 0;
    e.method = get16(h + 10);
    e.crc32 = get32(h + 16);
    e.compressed_size = get32(h + 20);
    e.size = get32(h + 24);
    e.local_header_offset = get32(h + 42);
    e.name = std::string_view(reinterpret_cast<const char*>(h + kCentralSize), name_len);
    if (auto s =
            apply_zip64_extra(h + kCentralSize + name_len, extra_len, get32(h + 24), get32(h + 20), get32(h + 42), e);
        !s)
      return base::err(where() + s.error());
    if (e.local_header_offset > file.size() || file.size() - e.local_header_offset < kLocalSize ||
        e.compressed_size > file.size() - e.local_header_offset - kLocalSize)
      return base::err(where() + "entry lies outside the file");
    if (!base::make_room(entries, 1, held, cd.count)) return refused(held, name);
    entries.push_back(e);
    offset += record;
    h += record;
    in_block -= record;
  }
  return {};
}

// Sets each entry's span_limit, and refuses the archive named `name` when an entry does not
// fit before it: entries that share a local header, or whose data runs into the next
// header (the overlapping-entries bomb, where a few hundred kilobytes list one chapter of
// tens of megabytes hundreds of times and every read inflates it again) or into the
// central directory, which follows every entry. Only the directory is known here, so an
// entry is taken as the least it covers, its local header with the directory's name and its
// compressed data: the data descriptors and local extra fields of honest archives never
// count against them, and data_offset holds the exact span to the same limit. The entries
// are sorted by offset once; the order is taken from `held` while it lives (a refusal
// gives back all the open took).
base::Status check_spans(std::vector<Entry>& entries, uint64_t directory_offset, std::string_view name,
                         base::Held& held) {
  const size_t count = entries.size();
  if (!held.grow(count * sizeof(size_t))) return refused(held, name);
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  // Entries at one offset keep their directory order, so a refusal always names the same
  // two. Writers list their entries in the order they wrote them: that order is only checked.
  const auto before = [&](size_t a, size_t b) {
    return std::tie(entries[a].local_header_offset, a) < std::tie(entries[b].local_header_offset, b);
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  for (size_t k = 0; k < count; ++k) {
    Entry& e = entries[order[k]];
    const bool last = k + 1 == count;
    e.span_limit = last ? directory_offset : entries[order[k + 1]].local_header_offset;
    const uint64_t least = kLocalSize + e.name.size() + e.compressed_size;
    if (e.local_header_offset <= e.span_limit && e.span_limit - e.local_header_offset >= least) continue;
    const std::string what = last ? std::to_string(order[k]) + "번이 중앙 디렉터리와"
                                  : std::to_string(order[k]) + "번과 " + std::to_string(order[k + 1]) + "번이";
    return base::err("손상된 ZIP 파일입니다: '" + std::string(name) + "'의 항목 " + what + " 겹칩니다",
                     base::ErrorKind::kDamagedContent);
  }
  held.shrink(count * sizeof(size_t));
  return {};
}

}  // namespace

base::Result<Archive> Archive::open(const std::string& path) {
  TRY_ASSIGN(File file, File::open(path));
  base::OpenAccount account;
  return open(std::move(file), path, account);
}

base::Result<Archive> Archive::open(File file, std::string_view name, base::OpenAccount& account) {
  TRY_ASSIGN(const CentralDirectory cd, find_central_directory(file));
  // What the end record claims, against what the account has left, before any of it is
  // read: a few bytes of a forged record may claim a directory of gigabytes in a file that
  // has them (a sparse one), and a real directory of millions of entries takes as much
  // again in entries and index. A count past what the account has left is past it either
  // way, and is taken no further, so that the product cannot overflow.
  const uint64_t claimed = cd.size + std::min(cd.count, account.left()) * (sizeof(Entry) + kIndexedBytes);
  if (auto fits = base::check_document_size(name, claimed, account.left()); !fits) {
    return fits.take_error();
  }
  base::Held held(account);
  auto dir = std::make_shared<Directory>();
  TRY(read_entries(file, cd, name, held, dir->blocks, dir->entries));
  TRY(check_spans(dir->entries, cd.offset, name, held));
  const size_t count = dir->entries.size();
  if (!held.grow(count * kIndexedBytes)) return refused(held, name);
  dir->index.reserve(count);
  for (size_t i = 0; i < count; ++i) dir->index.try_emplace(dir->entries[i].name, i);
  // Charged for as long as the account lasts: the archive outlives this call.
  dir->held = held.bytes();
  held.keep();
  return Archive(std::make_shared<const File>(std::move(file)), std::move(dir));
}

const std::vector<Entry>& Archive::entries() const { return dir_->entries; }

uint64_t Archive::held_bytes() const { return dir_->held; }

std::shared_ptr<const base::Fd> Archive::descriptor() const { return {file_, &file_->fd()}; }

uint64_t Archive::file_size() const { return file_->size(); }

const Entry* Archive::find(std::string_view name) const {
  auto it = dir_->index.find(name);
  return it == dir_->index.end() ? nullptr : &dir_->entries[it->second];
}

base::Result<const Entry*> Archive::locate(std::string_view name) const {
  const Entry* e = find(name);
  if (!e) return base::err("specified file not found in archive");
  if (e->encrypted) return base::err("entry is encrypted: password required to decrypt it");
  TRY(data_offset(*e));
  return e;
}

base::Result<std::string> Archive::read(const Entry& entry) const {
  if (entry.encrypted) return base::err("entry is encrypted: password required to decrypt it");
  if (entry.method != 0) TRY(base::check_expansion(entry.size, entry.compressed_size));
  TRY_ASSIGN(const uint64_t off, data_offset(entry));
  TRY_ASSIGN(std::string d, decompress(*file_, off, entry));
  if (::crc32_z(0, reinterpret_cast<const Bytef*>(d.data()), d.size()) != entry.crc32)
    return base::err("invalid checksum");
  return d;
}

base::Result<uint64_t> Archive::data_offset(const Entry& entry) const {
  uint8_t h[kLocalSize];
  if (auto s = file_->read_at(entry.local_header_offset, h, sizeof h); !s)
    return base::err("unreadable local file header: " + s.error());
  if (get32(h) != kLocalSignature) return base::err("invalid local file header signature");
  // The exact span, which the directory's name length alone did not give.
  const uint64_t offset = entry.local_header_offset + kLocalSize + get16(h + 26) + get16(h + 28);
  if (offset > entry.span_limit || entry.compressed_size > entry.span_limit - offset)
    return base::err("entry data runs into the next entry or the central directory",
                     base::ErrorKind::kDamagedContent);
  return offset;
}

}  // namespace vizavev::zip
