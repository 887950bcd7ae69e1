/*
 * Tests FileByteStream against real files in a temporary folder. It covers how each open mode maps
 * to a stdio mode and starting position, what an unopenable or closed stream reports, read counts
 * and seeks, and cloning. It also checks the null-argument guard of fopen_utf8.
 */
#include "engine/io/file_byte_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ios>

#include "test_support/zip_fixture.h"
#include "engine/io/utf8_path.h"

namespace vro {
namespace {

using std::ios_base;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each row gives one open mode together with what opening, and then writing "XY", should produce
// on a 10-byte file.
struct ModeCase {
  ios_base::openmode mode;
  ios_base::openmode stored;  // the mode recorded after opening
  std::size_t position;       // after opening a 10-byte file
  std::string content_after;  // after writing "XY" (when the mode writes)
};

TEST(FileByteStream, OpenModesMapToStdio) {
  const ios_base::openmode in = ios_base::in, out = ios_base::out, app = ios_base::app, ate = ios_base::ate,
                           bin = ios_base::binary, trunc = ios_base::trunc;
  const ios_base::openmode fallback = in | out | app | bin;
  // The app modes start at position 10 because Open seeks to the end. The truncating modes leave
  // only "XY". Unmappable modes fall back to in|out|app|binary and append.
  const ModeCase cases[] = {
      {in | bin, in | bin, 0, "0123456789"},                 // "rb": read only
      {in, in, 0, "0123456789"},                             // "r"
      {in | bin | ate, in | bin | ate, 10, "0123456789"},    // "rb", then to the end
      {in | out, in | out, 0, "XY23456789"},                 // "r+": overwrite in place
      {in | out | bin, in | out | bin, 0, "XY23456789"},     // "r+b"
      {out, out, 0, "XY"},                                   // "w": truncates
      {out | trunc | bin, out | trunc | bin, 0, "XY"},       // "wb"
      {in | out | trunc, in | out | trunc, 0, "XY"},         // "w+"
      {out | app, out | app, 10, "0123456789XY"},            // "a"
      {in | app | bin, in | app | bin, 10, "0123456789XY"},  // "a+b"
      {ios_base::openmode{}, fallback, 10, "0123456789XY"},  // none: "a+b"
      {in | trunc, fallback, 10, "0123456789XY"},            // no stdio mode: "a+b"
      {out | trunc | app, fallback, 10, "0123456789XY"},     // no stdio mode: "a+b"
  };
  TempDir dir;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const std::string path = dir / "file";
    // The file is rewritten for every case so that one case's write does not leak into the next.
    WriteFile(path, "0123456789");
    {
      FileByteStream stream(path, c.mode);
      ASSERT_TRUE(stream.IsOpen());
      EXPECT_EQ(stream.OpenMode(), c.stored);
      EXPECT_EQ(stream.Position(), c.position);
      // In the read-only modes this write fails and the content stays as written.
      stream.WriteBytes("XY", 2);
    }
    EXPECT_EQ(ReadFile(path), c.content_after);
  }
}

TEST(FileByteStream, MissingFileStaysClosedUnlessCreated) {
  TempDir dir;
  FileByteStream reading(dir / "missing", ios_base::in | ios_base::binary);
  EXPECT_FALSE(reading.IsOpen());
  EXPECT_EQ(reading.ReadBytes(nullptr, 4), 0u);
  EXPECT_EQ(reading.BytesAvailable(), 0u);
  EXPECT_EQ(reading.Clone(), nullptr);

  // out|binary maps to "wb", which creates the missing file.
  FileByteStream writing(dir / "created", ios_base::out | ios_base::binary);
  EXPECT_TRUE(writing.IsOpen());
}

TEST(FileByteStream, AppendModeOnFifoFailsToReachTheEnd) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // "a+" opens a FIFO without blocking, but it can't seek to its end.
  FileByteStream stream(fifo, ios_base::in | ios_base::app);
  // The open itself succeeds, but the seek to the end fails, so Open closes the file again.
  EXPECT_FALSE(stream.IsOpen());
  // in|out|app ("a+") fails the same way and also returns false.
  EXPECT_FALSE(stream.Open(fifo, ios_base::in | ios_base::out | ios_base::app));
  EXPECT_FALSE(stream.IsOpen());
}

TEST(FileByteStream, ReadsCountAndNeverSetTheEndFlag) {
  TempDir dir;
  WriteFile(dir / "file", "0123456789");
  FileByteStream stream(dir / "file", ios_base::in | ios_base::binary);
  char buffer[16] = {};
  // A zero-length read returns before touching the file and leaves the position at 0.
  EXPECT_EQ(stream.ReadBytes(buffer, 0), 0u);
  EXPECT_EQ(stream.Position(), 0u);
  EXPECT_EQ(stream.BytesAvailable(), 10u);
  EXPECT_EQ(stream.ReadBytes(buffer, 4), 4u);
  EXPECT_EQ(stream.BytesAvailable(), 6u);
  EXPECT_EQ(stream.ReadBytes(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(stream.ReadBytes(buffer, sizeof buffer), 0u);
  // AtEnd() stays false even after a read of 0, because FileByteStream never sets the flag. Only
  // BytesAvailable() shows that the end has been reached.
  EXPECT_FALSE(stream.AtEnd());
  EXPECT_EQ(stream.Error(), 0);
  EXPECT_EQ(stream.BytesAvailable(), 0u);

  // Seeking -3 from the end of 10 bytes gives 7. The wrapped offset becomes -3 again once it is
  // cast to long.
  EXPECT_EQ(stream.Seek(static_cast<std::size_t>(-3), ios_base::end), 7u);
  EXPECT_EQ(stream.Seek(1, ios_base::cur), 8u);
  EXPECT_EQ(stream.Seek(2, ios_base::beg), 2u);
  EXPECT_EQ(stream.SpaceAvailable(), SIZE_MAX);
  stream.Close();
  // Once closed, Seek and Position answer 0.
  EXPECT_EQ(stream.Seek(2, ios_base::beg), 0u);
  EXPECT_EQ(stream.Position(), 0u);
}

TEST(FileByteStream, CloneSharesTheFileOffset) {
  TempDir dir;
  WriteFile(dir / "file", "0123456789");
  FileByteStream stream(dir / "file", ios_base::in | ios_base::binary);
  std::shared_ptr<SeekableByteStream> clone = stream.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->IsOpen());
  // The clone records the same open mode as the original.
  EXPECT_EQ(static_cast<FileByteStream&>(*clone).OpenMode(), ios_base::in | ios_base::binary);
  char buffer[4] = {};
  clone->Seek(6, ios_base::beg);
  EXPECT_EQ(clone->ReadBytes(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // The clone owns its own descriptor, so closing the original leaves it open.
  stream.Close();
  EXPECT_TRUE(clone->IsOpen());
}

TEST(FopenUtf8, RefusesNullArguments) {
  errno = 0;
  // A null argument must set errno to EINVAL before returning null.
  EXPECT_EQ(io::fopen_utf8(nullptr, "r"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(io::fopen_utf8("/", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace vro
