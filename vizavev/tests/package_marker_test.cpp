// Whether a book carries the product's marker, as the library asks it (the central
// directory lists the entry) and as opening a book asks it (the entry's local header is
// readable too), over the archive shapes where the two may part.
#include "vizavev/vireo/package_marker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/file.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"
#include "vizavev/vireo/drm_marker.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::vireo {
namespace {

namespace fs = std::filesystem;
using test_support::ZipWriter;

uint32_t get32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The marker first, then a second entry: the marker's local header starts the archive
// and its central record starts the directory.
std::string marked() {
  return ZipWriter().add(std::string(kPackageMarkerEntry), "dna").add("mimetype", "application/epub+zip").bytes();
}

// `archive` with the marker's central record changed by `edit`, given the record's offset.
template <class Edit>
std::string with_marker_record(std::string archive, Edit edit) {
  edit(archive, get32(archive, archive.size() - 22 + 16));
  return archive;
}

struct Case {
  const char* name;
  std::string bytes;
  bool listed;    // carries_package_marker: what the library shows
  bool readable;  // carries_readable_package_marker: whether an open goes to the engine
};

TEST(PackageMarker, ListedAndReadableAnswersOverArchiveShapes) {
  std::string commented = marked();
  commented[commented.size() - 2] = 5;  // a comment: the full reader answers
  commented += "hello";
  std::string broken_header = marked();
  broken_header[2] = 0;  // "PK" stays, the local header's signature does not

  const Case cases[] = {
      {"listed and readable", marked(), true, true},
      {"listed and readable, with a comment", commented, true, true},
      {"listed, local header signature damaged", broken_header, true, false},
      {"listed, local header past the end of the file",
       with_marker_record(marked(), [](std::string& b, size_t record) { put32(b, record + 42, 0x7ffffff0); }), true,
       false},
      {"listed, entry marked encrypted",
       with_marker_record(marked(), [](std::string& b, size_t record) { b[record + 8] |= 1; }), true, false},
      {"not listed", ZipWriter().add("mimetype", "application/epub+zip").bytes(), false, false},
      {"listed under another case",
       ZipWriter().add("meta-inf/vireodrm.pkgdna", "dna").add("mimetype", "application/epub+zip").bytes(), false,
       false},
      {"not a ZIP", "this is no archive at all, only text", false, false},
      {"empty file", "", false, false},
      // A self-extractor's shape: offsets count the bytes in front of the archive.
      {"archive after a prefix", ZipWriter().add(std::string(kPackageMarkerEntry), "dna").bytes("XX"), false, true},
      {"archive after a prefix that starts with PK",
       ZipWriter().add(std::string(kPackageMarkerEntry), "dna").bytes("PK-prefix"), true, true},
      // A ZIP glued behind other bytes: its offsets do not count them.
      {"archive glued behind other bytes", "XX" + marked(), false, false},
  };
  test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "book.epub";
    ASSERT_TRUE(base::write_file_atomically(path, c.bytes).ok());
    EXPECT_EQ(carries_package_marker(path), c.listed);
    auto archive = zip::Archive::open(path.string());
    EXPECT_EQ(archive.ok() && carries_readable_package_marker(*archive), c.readable);
  }
}

TEST(PackageMarker, ARelativePathIsTakenFromTheFolderAndAMissingFileCarriesNone) {
  test_support::TempDir dir;
  ASSERT_TRUE(base::write_file_atomically(dir.path() / "book.epub", marked()).ok());
  auto folder = base::Directory::open(dir.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(carries_package_marker("book.epub", folder->fd()));
  EXPECT_FALSE(carries_package_marker("missing.epub", folder->fd()));
  EXPECT_FALSE(carries_package_marker(dir.path()));  // a folder
}

}  // namespace
}  // namespace vizavev::vireo
