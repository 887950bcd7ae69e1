// The adapters the facade's read road does not pass through: the container's archive,
// the seekable reader of an item and the ranged stream, over a real package file.
#include "engine/api/adapters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/api/sdk.h"
#include "test_support/package_builder.h"
#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using test_support::PackageBuilder;
using testing::TempDir;

// A 3-byte buffer makes a 10-byte entry take four reads (3, 3, 3, 1) before Read returns 0, so
// continuation is exercised.
std::string ReadAll(IArchiveReader& reader) {
  std::string bytes;
  char buffer[3];
  while (const std::size_t n = reader.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

std::string ReadSome(io::ISeekableByteStream& stream, std::size_t length) {
  std::string bytes(length, '\0');
  // Trimmed to what was read, so a short read at the end shows as a shorter string.
  bytes.resize(stream.ReadBytes(bytes.data(), length));
  return bytes;
}

std::string ReadAt(io::IRangeByteStream& stream, std::size_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  bytes.resize(stream.ReadBytesAt(bytes.data(), length, offset));
  return bytes;
}

TEST(AdaptersTest, ArchiveSeekableReaderAndRangedStream) {
  // Registers the archive kinds and filters before any container opens.
  sdk::initialize();
  TempDir dir;
  PackageBuilder().Item("a.txt", "text/plain", "abcdefghij").Write(dir / "book.epub");
  const auto container = ContainerVireo::open(dir / "book.epub");
  ASSERT_TRUE(container);
  const auto package = container->defaultPackage();
  const auto item = package->ManifestItemAtRelativePath("a.txt");
  ASSERT_TRUE(item);

  // Each case builds its own stream, so no position carries over from one case to the next.
  const auto seekable = [&] {
    auto stream = package->OpenSeekableReader(item);
    EXPECT_TRUE(stream && stream->IsOpen());
    return stream;
  };
  const auto ranged = [&]() -> std::unique_ptr<io::IByteStream> {
    auto stream = package->GetFilterChainByteStreamRange(item);
    if (!stream || !stream->SupportsRanges()) ADD_FAILURE() << "no ranged stream";
    return stream;
  };
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  const Case cases[] = {
      {"archive() keeps one adapter",
       [&] { return std::string(container->archive() == container->archive() ? "same" : "another"); }, "same"},
      {"ArchiveVireo reads an entry whole",
       [&] {
         // Archive paths start at the archive's root, so they include the package folder OEBPS/.
         auto reader = container->archive()->ReaderAtPath("OEBPS/a.txt");
         return std::to_string(reader->TotalSize()) + ":" + ReadAll(*reader);
       },
       "10:abcdefghij"},
      {"ArchiveVireo finds no missing entry",
       [&] { return std::string(container->archive()->ReaderAtPath("OEBPS/none.txt") ? "reader" : "none"); }, "none"},
      {"OwningSeekableStream measures without moving",
       [&] {
         // Seeking to 3 and then asking Size must leave the position at 3, so the next 4 bytes are
         // "defg".
         auto stream = seekable();
         stream->Seek(3, 0);
         const std::size_t size = stream->Size();
         const std::size_t position = stream->Position();
         return std::to_string(size) + " at " + std::to_string(position) + ": " + ReadSome(*stream, 4);
       },
       "10 at 3: defg"},
      {"OwningSeekableStream seeks from the start, the position and the end",
       [&] {
         auto stream = seekable();
         std::string seen;
         // Whence 7 counts from the start: position 6 gives 'g' and moves to 7; -4 wraps to a step
         // back from 7, landing at 3 for 'd'; -2 from the end of 10 bytes lands at 8 for 'i'.
         for (const auto& [offset, whence] : {std::pair<std::size_t, int>{6, 7},
                                              {static_cast<std::size_t>(-4), 1},
                                              {static_cast<std::size_t>(-2), 2}}) {
           stream->Seek(offset, whence);
           seen += ReadSome(*stream, 1);
         }
         return seen;
       },
       "gdi"},
      {"OpenSeekableReader of no item",
       [&] { return std::string(package->OpenSeekableReader(nullptr) ? "stream" : "none"); }, "none"},
      {"RangeByteStreamVireo reads at offsets",
       [&] {
         auto stream = ranged();
         // The cast rests on SupportsRanges, which ranged() checks, marking the stream as ranged.
         auto& ranges = static_cast<io::IRangeByteStream&>(*stream);
         std::string seen = ReadAt(ranges, 4, 3);
         // Offset 8 with length 5 runs past the 10-byte item, so only "ij" comes back.
         seen += "|" + ReadAt(ranges, 8, 5);
         // Offset 12 lies past the end, so nothing is read and the result ends with an empty part
         // after the last '|'.
         seen += "|" + ReadAt(ranges, 12, 2);
         return seen;
       },
       "efg|ij|"},
      {"RangeByteStreamVireo reads whole",
       [&] {
         auto stream = ranged();
         std::string bytes(16, '\0');
         bytes.resize(stream->ReadBytes(bytes.data(), bytes.size()));
         return bytes;
       },
       "abcdefghij"},
  };
  // Each case's label goes with its failure, so one wrong case does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

}  // namespace
}  // namespace vro
