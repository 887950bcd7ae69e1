// Archives whose central directory is as large as their end record says, or larger than
// any open may hold, written straight to a file: a sparse file whose end record claims
// whatever a test asks, and an EPUB whose directory lists millions of empty entries,
// written at the speed of the disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "epub_fixture.h"
#include "test_support/zip_writer.h"

namespace vizavev::testing {

// What an end record says of the central directory.
struct DirectoryClaim {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t count = 0;
};

// `value`'s low `bytes` bytes, little-endian, after `out`.
inline void append_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The end records of a directory of `claim` whose ZIP64 end record, if it needs one, starts
// at `at`: that record and its locator when a value passes the plain record's fields, then
// the plain record.
inline std::string end_records(DirectoryClaim claim, uint64_t at) {
  std::string out;
  const bool zip64 = claim.count >= 0xffff || claim.size >= 0xffffffff || claim.offset >= 0xffffffff;
  if (zip64) {
    append_le(out, 0x06064b50, 4);
    append_le(out, 44, 8);  // the size of the rest of the record
    append_le(out, 45, 2);  // version made by
    append_le(out, 45, 2);  // version needed
    append_le(out, 0, 8);   // this disk, the directory's disk
    append_le(out, claim.count, 8);
    append_le(out, claim.count, 8);
    append_le(out, claim.size, 8);
    append_le(out, claim.offset, 8);
    append_le(out, 0x07064b50, 4);
    append_le(out, 0, 4);
    append_le(out, at, 8);
    append_le(out, 1, 4);  // disks
  }
  append_le(out, 0x06054b50, 4);
  append_le(out, 0, 4);  // disks
  append_le(out, zip64 ? 0xffff : claim.count, 2);
  append_le(out, zip64 ? 0xffff : claim.count, 2);
  append_le(out, zip64 ? 0xffffffff : claim.size, 4);
  append_le(out, zip64 ? 0xffffffff : claim.offset, 4);
  append_le(out, 0, 2);  // comment length
  return out;
}

// Makes `path` a sparse file of `file_size` bytes, zeros but for the end records that end
// it, which claim `claim`.
inline void write_directory_claim(const std::filesystem::path& path, uint64_t file_size, DirectoryClaim claim) {
  // The ZIP64 end record, when there is one, starts the records.
  std::string records = end_records(claim, 0);
  records = end_records(claim, file_size - records.size());
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, file_size - records.size());
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(records.data(), static_cast<std::streamsize>(records.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Writes to `path` an EPUB of one chapter and `count` empty entries more, each named by
// four bytes: 34 bytes of local header and 50 of directory an entry. Up to 16.7 million
// entries.
inline void write_empty_entries_epub(const std::filesystem::path& path, uint64_t count) {
  const std::string head =
      epub_zip(opf_xml("", R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)",
                       R"(<itemref idref="c"/>)"),
               "p.opf")
          .add("c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>")
          .bytes();
  // The writer's directory, from its plain end record, which ends the archive.
  const auto field = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<uint8_t>(head[at + i]);
    return value;
  };
  const size_t end = head.size() - 22;
  const DirectoryClaim own{field(end + 16, 4), field(end + 12, 4), field(end + 10, 2)};
  std::string local;
  append_le(local, 0x04034b50, 4);
  append_le(local, 20, 2);  // version needed
  local.append(20, '\0');   // flags, stored, time, date, CRC-32, sizes
  append_le(local, 4, 2);   // name length
  append_le(local, 0, 2);   // extra length
  local += "name";
  std::string central;
  append_le(central, 0x02014b50, 4);
  append_le(central, 20, 2);  // version made by
  central += local.substr(4, 24);
  central.append(12, '\0');  // extra and comment lengths, disk, attributes
  append_le(central, 0, 4);  // the local header's offset
  central += "name";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // `count` copies of `record`, the i-th named by i and changed by `patch(its bytes, i)`.
  const auto write_records = [&](const std::string& record, auto patch) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string chunk;
    for (uint64_t i = 0; i < count;) {
      chunk.clear();
      for (const uint64_t last = std::min(count, i + 20'000); i < last; ++i) {
        chunk += record;
        for (int digit = 0; digit < 4; ++digit) chunk[chunk.size() - 1 - digit] = kDigits[(i >> (6 * digit)) & 63];
        patch(chunk.data() + chunk.size() - record.size(), i);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  };
  out.write(head.data(), static_cast<std::streamsize>(own.offset));
  write_records(local, [](char*, uint64_t) {});
  out.write(head.data() + own.offset, static_cast<std::streamsize>(own.size));
  write_records(central, [&](char* record, uint64_t i) {
    const uint64_t offset = own.offset + i * local.size();
    for (int byte = 0; byte < 4; ++byte) record[42 + byte] = static_cast<char>(offset >> (8 * byte));
  });
  const DirectoryClaim all{own.offset + count * local.size(), own.size + count * central.size(), own.count + count};
  const std::string records = end_records(all, all.offset + all.size);
  out.write(records.data(), static_cast<std::streamsize>(records.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace vizavev::testing
