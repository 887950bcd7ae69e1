// Test-side fixtures for the engine: publications written by the test itself, as ZIP
// files or folder trees, in a temporary folder removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/byte_stream.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/package_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"

namespace vro::testing {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
  std::int64_t recorded_size = -1;  // the size the headers record, when not the data's
};

using test_support::TempDir;

// The ZIP of `entries`, after the bytes of `prefix` (ZipWriter::bytes).
inline void WriteZip(const std::filesystem::path& file, const std::vector<Entry>& entries,
                     std::string_view prefix = {}) {
  test_support::ZipWriter zip;
  for (const auto& entry : entries) {
    zip.add(entry.name, entry.data,
            entry.deflate ? test_support::ZipWriter::kDeflate : test_support::ZipWriter::kStored,
            entry.recorded_size);
  }
  zip.write(file, prefix);
}

inline void WriteFolder(const std::filesystem::path& folder, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    const auto file = folder / entry.name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << entry.data;
  }
}

using test_support::ContainerXml;
using test_support::EncryptedData;
using test_support::EncryptionXml;
using test_support::Item;
using test_support::PackageDocument;

// The whole of a stream.
inline std::string ReadAll(ByteStream& stream) {
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  while (size_t n = stream.ReadBytes(buffer.data(), buffer.size())) bytes.append(buffer.data(), n);
  return bytes;
}

// The item's bytes through its package's filter chain, as the engine interface reads
// them; nothing when the archive has no entry for the item.
inline std::optional<std::string> ReadThroughChain(const Package& package,
                                                   const std::shared_ptr<ManifestItem>& item) {
  auto raw = item->Reader();
  if (!raw || !raw->IsOpen()) return std::nullopt;
  auto* seekable = dynamic_cast<SeekableByteStream*>(raw.get());
  if (!seekable) return std::nullopt;
  raw.release();
  return ReadAll(*package.GetFilterChainByteStream(item, std::unique_ptr<SeekableByteStream>(seekable)));
}

}  // namespace vro::testing
