/*
 * Tests ZipArchive against ZIP files written by the test_support helpers. It covers listing and
 * metadata, name lookup, and streams and readers that outlive the archive. It also covers changes
 * written back at the last release of the handle, entries whose data differs from the recorded
 * size, parallel reads and open failures. The fixture writes a three-entry package: a stored
 * mimetype and two compressed documents, one of them with a space in its name.
 */
#include "engine/archive/zip_archive.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::WriteZip;

// Reads up to 16 bytes past BytesAvailable, then trims to the count actually read, so the result
// also shows extra bytes beyond the announced count, up to 16.
std::string ReadAll(ByteStream& stream) {
  std::string data(stream.BytesAvailable() + 16, '\0');
  data.resize(stream.ReadBytes(data.data(), data.size()));
  return data;
}

std::vector<std::string> EntryNames(const Archive& archive) {
  std::vector<std::string> names;
  archive.EachItem([&](const ArchiveItemInfo& info) { names.push_back(info.Path()); });
  return names;
}

// Returns the what() text of a failed construction, or "no error" when the archive opens.
std::string ConstructionError(const std::string& path) {
  try {
    ZipArchive archive(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteZip(path_, {{"mimetype", "application/epub+zip", true},
                     {"OEBPS/a.xhtml", "<html>a</html>", false},
                     {"OEBPS/a b.xhtml", "<html>ab</html>", false}});
  }

  TempDir dir_;
  // dir_ is declared first, so it exists before path_ is derived from it.
  const std::string path_ = dir_ / "book.epub";
};

TEST_F(ZipArchiveTest, ListsEntriesWithTheirMetadata) {
  ZipArchive archive(path_);
  EXPECT_EQ(archive.Path(), path_);
  std::vector<ZipArchive::ZipItemInfo> infos;
  archive.EachItem([&](const ArchiveItemInfo& info) {
    // The entries written here report attributes 0.
    EXPECT_EQ(info.Attributes(), 0);
    infos.push_back(static_cast<const ZipArchive::ZipItemInfo&>(info));
  });
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].Path(), "mimetype");
  EXPECT_TRUE(infos[0].IsStored());
  // Because mimetype is stored, its compressed and uncompressed sizes are both 20.
  EXPECT_EQ(infos[0].UncompressedSize(), 20u);
  EXPECT_EQ(infos[0].CompressedSize(), 20u);
  EXPECT_EQ(infos[2].Path(), "OEBPS/a b.xhtml");
  EXPECT_FALSE(infos[2].IsStored());

  // InfoAtPath drops the leading slash and decodes %20, and it reports the entry under its real
  // name.
  const ArchiveItemInfo info = archive.InfoAtPath("/OEBPS/a%20b.xhtml");
  EXPECT_EQ(info.Path(), "OEBPS/a b.xhtml");
  EXPECT_EQ(info.UncompressedSize(), 15u);
  try {
    archive.InfoAtPath("OEBPS/missing.xhtml");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // rfind at position 0 checks that the message begins with the libzip call and the caller's
    // path.
    EXPECT_EQ(std::string(e.what()).rfind("zip_stat(OEBPS/missing.xhtml) - ", 0), 0u) << e.what();
  }
}

TEST_F(ZipArchiveTest, LooksUpEntriesByName) {
  ZipArchive archive(path_);
  // Lookup is case-sensitive. A single leading slash is dropped, but two are not, so
  // "//OEBPS/a.xhtml" is not found.
  const std::pair<const char*, bool> contains[] = {
      {"OEBPS/a.xhtml", true},    {"/OEBPS/a.xhtml", true},       {"OEBPS/a%20b.xhtml", true},
      {"OEBPS/a b.xhtml", true},  {"OEBPS/missing.xhtml", false}, {"oebps/a.xhtml", false},
      {"//OEBPS/a.xhtml", false},
  };
  for (const auto& [path, expected] : contains) EXPECT_EQ(archive.ContainsItem(path), expected) << path;

  // The reader takes the path exactly as given.
  auto reader = archive.ReaderAtPath("OEBPS/a.xhtml");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->TotalSize(), 14u);
  EXPECT_FALSE(reader->AtEnd());
  char buffer[32];
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 14);
  EXPECT_EQ(reader->Position(), 14u);
  EXPECT_TRUE(reader->AtEnd());
  // With the slash kept, the exact-name lookup finds nothing.
  EXPECT_EQ(archive.ReaderAtPath("/OEBPS/a.xhtml"), nullptr);
  EXPECT_EQ(archive.ReaderAtPath("OEBPS/missing.xhtml"), nullptr);

  // Streams decode escapes, which callers holding decoded paths ask about.
  auto stream = archive.ByteStreamAtPath("/OEBPS/a%20b.xhtml");
  EXPECT_EQ(ReadAll(*stream), "<html>ab</html>");
  EXPECT_TRUE(archive.DecodesPathEscapes());
  // A missing entry still yields a stream object, only one that is not open.
  auto missing = archive.ByteStreamAtPath("OEBPS/missing.xhtml");
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->IsOpen());
  EXPECT_EQ(archive.WriterAtPath("OEBPS/a.xhtml", false, false), nullptr);
}

// The stream and the reader hold shares of the handle, so after the archive is destroyed both
// still read their whole entries.
TEST_F(ZipArchiveTest, StreamsAndReadersOutliveTheArchive) {
  auto archive = std::make_unique<ZipArchive>(path_);
  auto stream = archive->ByteStreamAtPath("OEBPS/a.xhtml");
  auto reader = archive->ReaderAtPath("OEBPS/a b.xhtml");
  archive.reset();
  EXPECT_EQ(ReadAll(*stream), "<html>a</html>");
  char buffer[32];
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 15);
}

TEST_F(ZipArchiveTest, VisitorMayCallBackIntoTheArchive) {
  ZipArchive archive(path_);
  std::size_t bytes = 0;
  archive.EachItem([&](const ArchiveItemInfo& info) {
    EXPECT_TRUE(archive.ContainsItem(info.Path()));
    bytes += ReadAll(*archive.ByteStreamAtPath(info.Path())).size();
  });
  // All 20 + 14 + 15 bytes are read. The visitor's nested calls take the same recursive mutex that
  // EachItem holds.
  EXPECT_EQ(bytes, 20u + 14u + 15u);
}

// Changes stay in the libzip handle until its last share goes. Destroying the archive alone writes
// nothing.
TEST_F(ZipArchiveTest, ChangesAreWrittenBackAtTheLastRelease) {
  std::unique_ptr<ByteStream> stream;
  {
    ZipArchive archive(path_);
    // The delete accepts a leading slash, like the other lookups.
    EXPECT_TRUE(archive.DeleteItem("/OEBPS/a.xhtml"));
    EXPECT_FALSE(archive.DeleteItem("OEBPS/missing.xhtml"));
    EXPECT_TRUE(archive.CreateFolder("OEBPS/images/"));
    stream = archive.ByteStreamAtPath("mimetype");
  }
  // The stream still holds the handle: nothing is written yet.
  EXPECT_EQ(EntryNames(ZipArchive(path_)),
            (std::vector<std::string>{"mimetype", "OEBPS/a.xhtml", "OEBPS/a b.xhtml"}));
  EXPECT_EQ(ReadAll(*stream), "application/epub+zip");
  stream.reset();
  // Once the stream is released, the deleted entry is gone and the folder added with its trailing
  // slash appears.
  EXPECT_EQ(EntryNames(ZipArchive(path_)),
            (std::vector<std::string>{"mimetype", "OEBPS/a b.xhtml", "OEBPS/images/"}));
}

// The XML parser reads entries through ArchiveReader: an entry that is not its
// recorded size must fail there too, not end cleanly short or long.
TEST(ZipArchiveCorrupt, ReaderFailsOnDataOfAnotherLengthThanRecorded) {
  // The recorded sizes are 6 bytes under and 6 bytes over the 1000 real bytes.
  for (const std::uint16_t recorded : {994, 1006}) {
    TempDir dir;
    testing::WriteZipWithRecordedSize(dir / "a.zip", testing::SampleText(1000), recorded);
    const ZipArchive archive(dir / "a.zip");
    auto reader = archive.ReaderAtPath("a.txt");
    ASSERT_NE(reader, nullptr);
    std::vector<char> buffer(4096);
    std::ptrdiff_t n = 0;
    std::size_t total = 0;
    while ((n = reader->Read(buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(n);
    // The loop must end on a negative result, never on a clean 0, and it must have handed out no
    // more than the recorded size.
    EXPECT_LT(n, 0) << recorded;
    EXPECT_LE(total, recorded);
  }
}

// libzip's handle reads one file through one position: every use must hold the lock.
TEST(ZipArchiveThreads, StreamsOfOneArchiveReadInParallel) {
  TempDir dir;
  std::vector<testing::ZipEntry> entries;
  // Four entries of about 50000 bytes each, alternating stored (even i) and compressed, each read
  // by its own thread.
  for (int i = 0; i < 4; ++i)
    entries.push_back({"e" + std::to_string(i), testing::SampleText(50000 + i), i % 2 == 0});
  WriteZip(dir / "book.zip", entries);
  ZipArchive archive(dir / "book.zip");
  std::vector<int> good(entries.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        auto stream = archive.ByteStreamAtPath(entries[i].name);
        std::string data;
        char buffer[1000];
        while (std::size_t n = stream->ReadBytes(buffer, sizeof buffer)) data.append(buffer, n);
        // A round counts only if the whole entry arrived intact and the lookup still worked while
        // the other threads were reading.
        good[i] += data == entries[i].data && archive.ContainsItem(entries[i].name);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(entries.size(), 20));
}

TEST(ZipArchiveOpen, FailuresNameBothAttempts) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "not a zip file at all");
  const std::string not_zip = ConstructionError(dir / "plain.txt");
  // A plain text file opens with open() but is rejected by zip_fdopen, so the message carries both
  // libzip texts.
  EXPECT_EQ(not_zip.rfind("zip_open() failed (", 0), 0u) << not_zip;
  EXPECT_NE(not_zip.find("), zip_fdopen() failed ("), std::string::npos) << not_zip;

  const std::string missing = ConstructionError(dir / "missing.zip");
  EXPECT_EQ(missing.rfind("zip_open() failed (", 0), 0u) << missing;
  // errno 2 is the missing-file error of open().
  EXPECT_NE(missing.find(") and open() failed (errno 2)"), std::string::npos) << missing;
}

TEST(ZipArchiveOpen, EmptyArchiveHasNoEntries) {
  TempDir dir;
  // A lone end-of-central-directory record.
  WriteFile(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // The file is 22 bytes in all: the four signature bytes and 18 zeros.
  ZipArchive archive(dir / "empty.zip");
  EXPECT_TRUE(EntryNames(archive).empty());
  EXPECT_FALSE(archive.ContainsItem("mimetype"));
}

}  // namespace
}  // namespace vro
