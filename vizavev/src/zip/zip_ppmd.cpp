/*
 * Decodes PPMd entry data by wrapping it in a minimal one-entry ZIP stream in memory and letting
 * libarchive's streamable ZIP reader decode it. The local header records the output limit as the
 * uncompressed size, CRC checking is switched off, and the data is pulled straight into the
 * Output's free room until libarchive reports the end.
 */
#include "vizavev/zip/zip_ppmd.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

#include "vizavev/zip/zip_format.h"

namespace vizavev::zip {
namespace {

void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xffff));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// A one-entry ZIP stream holding `in` as a PPMd entry with known sizes, which libarchive's
// streaming reader decodes up to exactly `size` bytes.
std::string wrap_in_zip(std::span<const uint8_t> in, uint32_t size) {
  std::string z;
  // 30 bytes of local header plus the one-byte name 'e'.
  z.reserve(in.size() + 31);
  put32(z, kLocalSignature);
  put16(z, 63);  // version needed
  put16(z, 0);   // flags
  put16(z, 98);  // method
  put32(z, 0);   // time, date
  put32(z, 0);   // CRC: not checked here
  put32(z, static_cast<uint32_t>(in.size()));
  put32(z, size);
  put16(z, 1);  // name length
  put16(z, 0);  // extra length
  z += 'e';
  z.append(reinterpret_cast<const char*>(in.data()), in.size());
  return z;
}

std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

}  // namespace

base::Status decode_ppmd(std::span<const uint8_t> in, Output& out) {
  // Both sizes must fit the 32-bit size fields of a plain local header.
  if (in.size() > UINT32_MAX || out.limit() > UINT32_MAX) return base::err("PPMd entry too large");
  const std::string zip = wrap_in_zip(in, static_cast<uint32_t>(out.limit()));
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return base::err("cannot start the PPMd decoder");
  archive_read_support_format_zip_streamable(a.get());
  archive_read_set_format_option(a.get(), "zip", "ignorecrc32", "1");
  archive_entry* entry = nullptr;
  if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK)
    return base::err("cannot start the PPMd decoder: " + error_text(a.get()));
  // Once the output is full, a one-byte probe still asks for data: zero bytes means the entry
  // ended exactly at the limit, and any byte means it runs past it.
  for (;;) {
    uint8_t probe;
    std::span<uint8_t> room = out.room();
    const bool full = room.empty();
    if (full) room = {&probe, 1};
    const la_ssize_t n = archive_read_data(a.get(), room.data(), room.size());
    if (n < 0) return base::err("invalid PPMd data: " + error_text(a.get()));
    if (n == 0) return {};
    if (full) return base::err("read error: entry data is longer than its recorded size");
    out.commit(static_cast<size_t>(n));
  }
}

}  // namespace vizavev::zip
