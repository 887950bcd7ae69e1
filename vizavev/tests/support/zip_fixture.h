// Writes a ZipWriter fixture to a file of its own under the test's temporary folder, for
// readers that take an open archive and the book's path.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "test_support/zip_writer.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::testing {

struct ZipFixture {
  std::string path;
  zip::Archive archive;
};

// A fresh file per call, so fixtures of one test never overwrite each other.
inline std::string write_zip_fixture(const test_support::ZipWriter& zip, const std::string& name = "book.zip") {
  static std::atomic<int> counter{0};
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) /
      ("vizavev_fixture_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  zip.write(path);
  return path.string();
}

inline ZipFixture open_zip_fixture(const test_support::ZipWriter& zip) {
  std::string path = write_zip_fixture(zip);
  auto archive = zip::Archive::open(path);
  if (!archive.ok()) throw std::runtime_error("fixture does not open: " + archive.error());
  return {path, std::move(archive).value()};
}

}  // namespace vizavev::testing
