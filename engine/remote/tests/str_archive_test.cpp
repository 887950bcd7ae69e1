// The ZIP-over-HTTP archive against a real server on 127.0.0.1: entries list and read as
// from a file, each entry read costs one request, a central directory beyond the first
// block costs one more, streams outlive the archive, and opening failures say why.
#include "engine/remote/str_archive.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/remote/str_exception.h"
#include "test_support/range_server.h"
#include "engine/remote/tests/support/zip_bytes.h"

namespace vro {
namespace {
using testing::QuickLimits;
using testing::Quirk;
using testing::RangeServer;
using testing::ZipBytes;
using testing::ZipEntry;

// ReadBytes returning 0 ends the loop; the content comparison catches a stream that stops early.
std::string ReadAll(ByteStream& stream) {
  std::string data;
  char chunk[4096];
  for (std::size_t n; (n = stream.ReadBytes(chunk, sizeof chunk)) > 0;) data.append(chunk, n);
  return data;
}

std::string ReadAll(ArchiveReader& reader) {
  std::string data;
  char chunk[4096];
  // Read returns a signed count. A negative value ends the loop like 0, and the content comparison
  // then reports the shortfall.
  for (std::ptrdiff_t n; (n = reader.Read(chunk, sizeof chunk)) > 0;) data.append(chunk, static_cast<std::size_t>(n));
  return data;
}

class StrArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("NO_PROXY", "127.0.0.1", 1);
    curl_global_init(CURL_GLOBAL_ALL);
  }

  RangeServer server_;
};

TEST_F(StrArchiveTest, ReadsEachEntryWithOneRequest) {
  const std::vector<ZipEntry> entries = {
      {"mimetype", "application/epub+zip", true},
      {"META-INF/container.xml", "<container/>", false},
      {"OEBPS/chapter one.xhtml", testing::SampleText(200000), false},
      {"OEBPS/cover.jpg", testing::SampleText(30000), true},
  };
  const std::string zip = ZipBytes(entries);
  server_.Serve("/book.zip", zip);
  // Opening by URL keeps the URL as RequestText and leaves Path empty.
  StrArchive archive(server_.Url("/book.zip"), QuickLimits());
  EXPECT_EQ(archive.RequestText(), server_.Url("/book.zip"));
  EXPECT_EQ(archive.Path(), "");
  // Two probes and the block at the end that holds the central directory.
  EXPECT_EQ(server_.Log().size(), 3u);

  std::vector<std::string> names;
  // Listing, lookup and sizes come from the central directory already read, so the log stays at
  // three.
  archive.EachItem([&](const ArchiveItemInfo& info) { names.push_back(info.Path()); });
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/chapter one.xhtml",
                                             "OEBPS/cover.jpg"}));
  // A leading slash and a percent-encoded space still find "chapter one.xhtml".
  EXPECT_TRUE(archive.ContainsItem("/OEBPS/chapter%20one.xhtml"));
  EXPECT_EQ(archive.InfoAtPath("OEBPS/cover.jpg").UncompressedSize(), 30000u);
  EXPECT_EQ(server_.Log().size(), 3u);

  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    server_.ClearLog();
    // ByteStreamAtPath first tells the source the entry's span, through ExpectEntry.
    const auto stream = archive.ByteStreamAtPath(entry.name);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(ReadAll(*stream), entry.data);
    // None when a neighbour's request brought the entry along.
    EXPECT_LE(server_.Log().size(), 1u);
    // The entry, its local header, and the room left for an extra field.
    EXPECT_LE(server_.BytesSent(), archive.InfoAtPath(entry.name).CompressedSize() + 30 + entry.name.size() + 256);

    const auto reader = archive.ReaderAtPath(entry.name);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReadAll(*reader), entry.data);
  }
  // A missing entry makes zip_stat fail, so ExpectEntry asks for nothing. The stream is then
  // closed and the reader null.
  EXPECT_FALSE(archive.ByteStreamAtPath("OEBPS/missing.xhtml")->IsOpen());
  EXPECT_EQ(archive.ReaderAtPath("OEBPS/missing.xhtml"), nullptr);
}

TEST_F(StrArchiveTest, CentralDirectoryBeyondTheFirstBlockCostsOneRequest) {
  std::vector<ZipEntry> entries;
  // 1500 long names make a central directory far larger than the block read from the end of the
  // file.
  for (int i = 0; i < 1500; ++i) {
    entries.push_back({"OEBPS/a-rather-long-folder-name/with-a-long-file-name-number-" + std::to_string(i) + ".xhtml",
                       "<p>" + std::to_string(i) + "</p>", false});
  }
  const std::string zip = ZipBytes(entries);
  server_.Serve("/many.zip", zip);
  StrArchive archive(server_.Url("/many.zip"), QuickLimits());
  const auto log = server_.Log();
  // The log holds two probes, the end block, and one more request for the rest of the directory.
  ASSERT_EQ(log.size(), 4u);
  // "bytes=a-b"
  const auto first = [](const testing::LoggedRequest& r) { return std::stoull(r.Header("Range").substr(6)); };
  const auto last = [](const testing::LoggedRequest& r) {
    const std::string range = r.Header("Range");
    return std::stoull(range.substr(range.find('-') + 1));
  };
  // The block at the end of the file, then the rest of the directory up to that block.
  EXPECT_EQ(last(log[2]), zip.size() - 1);
  // The second directory request ends right where the end block begins, so no byte is fetched
  // twice.
  EXPECT_EQ(last(log[3]) + 1, first(log[2]));
  EXPECT_GT(zip.size() - first(log[3]), 65536u);

  std::size_t count = 0;
  archive.EachItem([&](const ArchiveItemInfo&) { ++count; });
  EXPECT_EQ(count, entries.size());
  // The first, middle and last entries.
  for (const std::size_t i : {0u, 750u, 1499u}) {
    EXPECT_EQ(ReadAll(*archive.ByteStreamAtPath(entries[i].name)), entries[i].data);
  }
}

TEST_F(StrArchiveTest, ABigEntryArrivesInBoundedBlocks) {
  // A 9 MiB entry read in blocks of at most 4 MiB needs at least three requests. The log allows
  // four.
  const std::string video = testing::SampleText(9 << 20);
  server_.Serve("/big.zip", ZipBytes({{"mimetype", "application/epub+zip", true}, {"v.mp4", video, true}}));
  StrArchive archive(server_.Url("/big.zip"), QuickLimits());
  server_.ClearLog();
  EXPECT_EQ(ReadAll(*archive.ByteStreamAtPath("v.mp4")), video);
  const auto log = server_.Log();
  EXPECT_LE(log.size(), 4u);
  for (const auto& request : log) {
    const std::string range = request.Header("Range");  // "bytes=a-b"
    const std::uint64_t first = std::stoull(range.substr(6));
    const std::uint64_t last = std::stoull(range.substr(range.find('-') + 1));
    EXPECT_LE(last - first + 1, 4u << 20) << range;
  }
}

TEST_F(StrArchiveTest, StreamsOutliveTheArchive) {
  const std::string text = testing::SampleText(50000);
  server_.Serve("/book.zip", ZipBytes({{"a.txt", text, false}, {"b.txt", "bee", true}}));
  std::unique_ptr<ByteStream> a;
  std::unique_ptr<ArchiveReader> b;
  {
    StrArchive archive(server_.Url("/book.zip"), QuickLimits());
    a = archive.ByteStreamAtPath("a.txt");
    b = archive.ReaderAtPath("b.txt");
  }
  EXPECT_EQ(ReadAll(*a), text);
  EXPECT_EQ(ReadAll(*b), "bee");
}

TEST_F(StrArchiveTest, OpeningFailuresSayWhy) {
  server_.Serve("/fake.zip", "PK\x03\x04 and then nothing a ZIP file holds");
  // Large enough that the first read past the probes starts past byte 0.
  server_.Serve("/stall.zip", ZipBytes({{"a.txt", testing::SampleText(100000), true}}), Quirk::kStall);
  const std::string prefix = "Error to streaming zip_open_from_source. e: ";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/fake.zip", prefix + "Not a zip archive"},
      {"/stall.zip", prefix + "Invalid argument"},
      {"/missing.zip", "Can not access to -  (request fail. status: 404, url: " + server_.Url("/missing.zip") + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      StrArchive archive(server_.Url(c.path), QuickLimits());
      ADD_FAILURE() << "opened";
    } catch (const StrException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vro
