// Test fixtures: a private temporary folder and ZIP files written with libzip.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vro::testing {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vireo-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // deflated otherwise
};

inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << "zip_open error " << error;
  for (const ZipEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

// A ZIP of one deflated entry "a.txt" holding `data`, whose headers record `size`
// (below 64 KiB) as its length instead: a corrupt entry whose CRC still matches.
inline void WriteZipWithRecordedSize(const std::string& path, const std::string& data, std::uint16_t size);

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteZipWithRecordedSize(const std::string& path, const std::string& data, std::uint16_t size) {
  WriteZip(path, {{"a.txt", data, false}});
  std::string bytes = ReadFile(path);
  for (std::size_t field : {std::size_t{22}, bytes.find(std::string("PK\x01\x02", 4)) + 24}) {
    bytes[field] = static_cast<char>(size & 0xFF);
    bytes[field + 1] = static_cast<char>(size >> 8);
  }
  WriteFile(path, bytes);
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
