// Test fixtures of the engine's tests: a private temporary folder, ZIP files and other
// files, and sample text.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"

namespace vro::testing {

using test_support::TempDir;
using test_support::ZipEntry;

// The ZIP of `entries`, after the bytes of `prefix` (ZipWriter::bytes).
inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, std::string_view prefix = {}) {
  test_support::ZipWriter(entries).write(path, prefix);
}

// A ZIP of one deflated entry "a.txt" holding `data`, whose headers record `size` as its
// length instead: a corrupt entry whose CRC still matches.
inline void WriteZipWithRecordedSize(const std::string& path, const std::string& data, std::uint16_t size) {
  test_support::ZipWriter().add("a.txt", data, test_support::ZipWriter::kDeflate, size).write(path);
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that deflate well but not trivially, so a flipped compressed byte breaks them.
inline std::string SampleText(std::size_t size) {
  std::string text;
  text.reserve(size);
  unsigned state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "word" + std::to_string((state >> 16) % 97) + (state % 7 == 0 ? "\n" : " ");
  }
  text.resize(size);
  return text;
}

}  // namespace vro::testing
