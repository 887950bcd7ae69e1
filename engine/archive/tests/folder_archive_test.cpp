/*
 * Exercises FolderArchive over a temporary tree in which book/ is the archive root and secret.txt
 * sits beside it, outside the root. The fixture's members are built before SetUp runs, so the
 * archive is constructed over a folder that SetUp fills afterwards. The tests cover reads and
 * metadata, the operations the folder kind declines or ignores, and paths with a dot-dot
 * component.
 */
#include "engine/archive/folder_archive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using testing::TempDir;
using testing::WriteFile;

class FolderArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "book/META-INF");
    WriteFile(dir_ / "book/META-INF/container.xml", "<container/>");
    WriteFile(dir_ / "book/ten.bin", "0123456789");
    // "a..b" has dots inside a name rather than a dot-dot component, so it must stay reachable.
    WriteFile(dir_ / "book/a..b", "dots");
    // This file lies outside the root, and the dot-dot test checks that no path reaches it or
    // deletes it.
    WriteFile(dir_ / "secret.txt", "outside");
  }

  // dir_ is declared before archive_, so it already exists when archive_ is built from dir_ /
  // "book".
  TempDir dir_;
  FolderArchive archive_{dir_ / "book"};
};

TEST_F(FolderArchiveTest, ReadsFilesUnderTheFolder) {
  EXPECT_TRUE(archive_.ContainsItem("META-INF/container.xml"));
  EXPECT_FALSE(archive_.ContainsItem("META-INF/missing.xml"));

  auto stream = archive_.ByteStreamAtPath("META-INF/container.xml");
  ASSERT_TRUE(stream->IsOpen());
  char buffer[32];
  // Only the 12 bytes of "<container/>" come back, even though the buffer holds 32.
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 12u);
  EXPECT_FALSE(archive_.ByteStreamAtPath("missing")->IsOpen());
  // The folder kind reports that it decodes no escapes, unlike ZipArchive.
  EXPECT_FALSE(archive_.DecodesPathEscapes());

  auto reader = archive_.ReaderAtPath("ten.bin");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->TotalSize(), 10u);
  EXPECT_EQ(reader->Position(), 0u);
  EXPECT_FALSE(reader->AtEnd());
  EXPECT_EQ(reader->Read(buffer, 10), 10);
  EXPECT_EQ(reader->Position(), 10u);
  EXPECT_TRUE(reader->AtEnd());
  // A read at the end returns 0, not an error.
  EXPECT_EQ(reader->Read(buffer, 10), 0);
  EXPECT_EQ(archive_.ReaderAtPath("missing"), nullptr);

  const ArchiveItemInfo info = archive_.InfoAtPath("ten.bin");
  EXPECT_EQ(info.Path(), "ten.bin");
  EXPECT_EQ(info.UncompressedSize(), 10u);
  EXPECT_FALSE(info.IsStored());
}

// EachItem visits nothing, CreateFolder reports success without making a folder, and WriterAtPath
// gives nullptr. DeleteItem really removes the file, and it fails when asked a second time.
TEST_F(FolderArchiveTest, NeitherListsNorCreatesNorWrites) {
  int visits = 0;
  archive_.EachItem([&](const ArchiveItemInfo&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_TRUE(archive_.CreateFolder("images"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "book/images"));
  EXPECT_EQ(archive_.WriterAtPath("new.txt", false, false), nullptr);
  EXPECT_TRUE(archive_.DeleteItem("ten.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "book/ten.bin"));
  EXPECT_FALSE(archive_.DeleteItem("ten.bin"));
}

// Entry paths come from package documents and must not reach outside the folder.
TEST_F(FolderArchiveTest, PathsWithADotDotComponentNameNothing) {
  // Each path either climbs above book/ or, like "META-INF/..", names book/ itself. Every query
  // must report nothing for them, and no delete may happen.
  for (const char* path : {"../secret.txt", "META-INF/../../secret.txt", "..", "META-INF/.."}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(archive_.ContainsItem(path));
    EXPECT_EQ(archive_.ReaderAtPath(path), nullptr);
    EXPECT_FALSE(archive_.ByteStreamAtPath(path)->IsOpen());
    EXPECT_EQ(archive_.InfoAtPath(path).UncompressedSize(), 0u);
    EXPECT_FALSE(archive_.DeleteItem(path));
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "secret.txt"));
  // A dot-dot inside a name is accepted, and so is a single-dot component.
  EXPECT_TRUE(archive_.ContainsItem("a..b"));
  EXPECT_TRUE(archive_.ContainsItem("META-INF/./container.xml"));
}

}  // namespace
}  // namespace vro
