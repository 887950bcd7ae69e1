// Writes a ZipWriter fixture to a file of its own in a temporary folder that lasts until
// the test process exits, for readers that take an open archive and the book's path.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::testing {

struct ZipFixture {
  std::string path;
  zip::Archive archive;
};

// A fresh file per call, so fixtures of one test never overwrite each other.
inline std::string write_zip_fixture(const test_support::ZipWriter& zip, const std::string& name = "book.zip") {
  const std::filesystem::path path = test_support::temp_dir_until_exit() / name;
  zip.write(path);
  return path.string();
}

// Adds `data` deflated under each of `names`, compressed once: a book of many large
// documents costs one compression.
inline void add_deflated_copies(test_support::ZipWriter& zip, const std::vector<std::string>& names,
                                std::string_view data) {
  const std::string deflated = test_support::ZipWriter::deflate_raw(data);
  const auto crc =
      static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  for (const std::string& name : names)
    zip.add_raw(name, test_support::ZipWriter::kDeflate, deflated, data.size(), crc);
}

inline ZipFixture open_zip_fixture(const test_support::ZipWriter& zip) {
  std::string path = write_zip_fixture(zip);
  auto archive = zip::Archive::open(path);
  if (!archive.ok()) throw std::runtime_error("fixture does not open: " + archive.error());
  return {path, std::move(archive).value()};
}

}  // namespace vizavev::testing
