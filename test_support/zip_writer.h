// Builds small ZIP archives for tests: a few lines give a fixture that shows the fault.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// One entry of an archive given as a list: deflated unless `stored`.
struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;
};

class ZipWriter {
 public:
  enum Method : uint16_t { kStored = 0, kDeflate = 8 };

  ZipWriter() = default;
  // An archive of `entries`, in their order.
  explicit ZipWriter(const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& e : entries) add(e.name, e.data, e.stored ? kStored : kDeflate);
  }

  // Adds an entry; `recorded_size` overrides the uncompressed size written in the headers.
  ZipWriter& add(std::string name, std::string_view data, Method method = kDeflate, int64_t recorded_size = -1) {
    std::string body = method == kDeflate ? deflate_raw(data) : std::string(data);
    uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return add_raw(std::move(name), method, std::move(body),
                   recorded_size >= 0 ? static_cast<uint64_t>(recorded_size) : data.size(), crc);
  }

  // Adds a deflated entry that really inflates to `size` zero bytes (a compression bomb).
  ZipWriter& add_zeros(std::string name, uint64_t size) {
    uint32_t crc = 0;
    std::string body = deflate_zeros(size, &crc);
    return add_raw(std::move(name), kDeflate, std::move(body), size, crc);
  }

  // Raw deflate of `size` zero bytes, built without compressing them all: one compressed
  // MiB of zeros repeated, then the rest. `crc` receives their CRC-32.
  static std::string deflate_zeros(uint64_t size, uint32_t* crc = nullptr) {
    constexpr uint64_t kBlock = 1 << 20;
    const std::string zeros(kBlock, '\0');
    // A full flush ends the block on a byte boundary and lets the next refer to nothing
    // before it, so copies of it can follow each other.
    const std::string block = deflate_raw(zeros, Z_FULL_FLUSH);
    const uLong block_crc = ::crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
    std::string body;
    uLong sum = 0;
    uint64_t left = size;
    for (; left >= kBlock; left -= kBlock) {
      body += block;
      sum = ::crc32_combine(sum, block_crc, kBlock);
    }
    body += deflate_raw(std::string_view(zeros).substr(0, left));
    sum = ::crc32(sum, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left));
    if (crc) *crc = static_cast<uint32_t>(sum);
    return body;
  }

  // Adds an entry whose compressed bytes, method, size and CRC are given as they are.
  ZipWriter& add_raw(std::string name, uint16_t method, std::string compressed, uint64_t size, uint32_t crc) {
    entries_.push_back({std::move(name), method, std::move(compressed), size, crc});
    return *this;
  }

  // Adds to the directory alone an entry `name` that points at the local header and data of
  // the `entry`-th entry added (from 0, itself no alias), with its method, sizes and CRC:
  // entries that share their bytes, as an overlapping-entries bomb lists one chapter
  // hundreds of times.
  ZipWriter& add_alias(std::string name, size_t entry) {
    entries_.push_back({std::move(name), 0, {}, 0, 0, entry});
    return *this;
  }

  // Writes the entry added last as a streaming writer does: flag bit 3, CRC and sizes left
  // zero in its local header and given in a data descriptor after its data.
  ZipWriter& streamed() {
    entries_.back().streamed = true;
    return *this;
  }

  // Gives the entry added last `extra` as an extra field of its local header alone, as a
  // time stamp or the padding that aligns stored data is often written.
  ZipWriter& local_extra(std::string extra) {
    entries_.back().local_extra = std::move(extra);
    return *this;
  }

  // The archive; with a `prefix`, the file those bytes open, followed by the archive
  // whose offsets count them (as a self-extractor, or a request glued to a ZIP, has it).
  std::string bytes(std::string_view prefix = {}) const {
    std::string out(prefix), central;
    std::vector<uint32_t> offsets;  // of each entry's local header
    for (const auto& listed : entries_) {
      // An alias is the entry it points at, under its own name.
      const Item& e = listed.alias_of ? entries_[*listed.alias_of] : listed;
      const std::string extra = zip64_extra(e);
      offsets.push_back(listed.alias_of ? offsets[*listed.alias_of] : static_cast<uint32_t>(out.size()));
      if (!listed.alias_of) {
        put32(out, 0x04034b50);
        header_common(out, e, e.name.size(), e.streamed);
        put16(out, static_cast<uint16_t>(extra.size() + e.local_extra.size()));
        out += e.name;
        out += extra;
        out += e.local_extra;
        out += e.data;
        if (e.streamed) data_descriptor(out, e);
      }
      put32(central, 0x02014b50);
      put16(central, zip64(e) ? 45 : 20);  // version made by
      header_common(central, e, listed.name.size(), false);
      put16(central, static_cast<uint16_t>(extra.size()));
      put16(central, 0);  // comment length
      put16(central, 0);  // disk number
      put16(central, 0);  // internal attributes
      put32(central, 0);  // external attributes
      put32(central, offsets.back());
      central += listed.name;
      central += extra;
    }
    uint32_t cd_offset = static_cast<uint32_t>(out.size());
    out += central;
    // More entries than the end record can count take the ZIP64 end records.
    const bool many = entries_.size() >= 0xffff;
    if (many) {
      const uint64_t record = out.size();
      put32(out, 0x06064b50);
      put64(out, 44);  // size of the rest of the record
      put16(out, 45);  // version made by
      put16(out, 45);  // version needed
      put32(out, 0);   // this disk
      put32(out, 0);   // the directory's disk
      put64(out, entries_.size());
      put64(out, entries_.size());
      put64(out, central.size());
      put64(out, cd_offset);
      put32(out, 0x07064b50);
      put32(out, 0);
      put64(out, record);
      put32(out, 1);  // disks
    }
    const uint16_t count = many ? 0xffff : static_cast<uint16_t>(entries_.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
  }

  void write(const std::filesystem::path& path, std::string_view prefix = {}) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const std::string b = bytes(prefix);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
  }

  // Raw deflate of `data`; Z_FINISH ends the stream, Z_FULL_FLUSH leaves it open.
  static std::string deflate_raw(std::string_view data, int flush = Z_FINISH) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  struct Item {
    std::string name;
    uint16_t method;
    std::string data;
    uint64_t size;
    uint32_t crc;
    std::optional<size_t> alias_of{};  // listed only, over that entry's bytes
    bool streamed = false;
    std::string local_extra{};
  };

  static void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xffff));
    put16(s, static_cast<uint16_t>(v >> 16));
  }
  static void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v & 0xffffffff));
    put32(s, static_cast<uint32_t>(v >> 32));
  }
  // A size of 4 GiB or more is recorded in a ZIP64 extra field, both sizes there.
  static bool zip64(const Item& e) { return e.size >= 0xffffffff || e.data.size() >= 0xffffffff; }
  static uint32_t size32(const Item& e, uint64_t size) { return zip64(e) ? 0xffffffff : static_cast<uint32_t>(size); }
  // The extra field: the ZIP64 sizes when they are needed, else nothing.
  static std::string zip64_extra(const Item& e) {
    std::string extra;
    if (!zip64(e)) return extra;
    put16(extra, 0x0001);
    put16(extra, 16);
    put64(extra, e.size);
    put64(extra, e.data.size());
    return extra;
  }
  // The fields local and central headers share; `deferred` leaves CRC and sizes zero, for
  // the data descriptor to give.
  static void header_common(std::string& s, const Item& e, size_t name_length, bool deferred) {
    put16(s, zip64(e) ? 45 : 20);            // version needed
    put16(s, e.streamed ? 0x0808 : 0x0800);  // flags: UTF-8 names, and a data descriptor
    put16(s, e.method);
    put16(s, 0);     // time
    put16(s, 0x21);  // date
    put32(s, deferred ? 0 : e.crc);
    put32(s, deferred ? 0 : size32(e, e.data.size()));
    put32(s, deferred ? 0 : size32(e, e.size));
    put16(s, static_cast<uint16_t>(name_length));
  }
  static void data_descriptor(std::string& s, const Item& e) {
    put32(s, 0x08074b50);
    put32(s, e.crc);
    if (zip64(e)) {
      put64(s, e.data.size());
      put64(s, e.size);
    } else {
      put32(s, static_cast<uint32_t>(e.data.size()));
      put32(s, static_cast<uint32_t>(e.size));
    }
  }

  std::vector<Item> entries_;
};

}  // namespace test_support
