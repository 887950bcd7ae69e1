/*
 * Tests ZipFileByteStream over archives written with libzip in a temporary folder. It covers how
 * paths become entry names, whole reads and the end flag, and how Seek changes position, remaining
 * count and end flag by arithmetic alone. It compares reads after seeks in stored and deflated
 * copies of the same text. It also checks that a corrupt or mis-sized entry is reported through
 * Error() instead of reading like a shorter, sound one.
 */
#include "engine/io/zip_file_byte_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <vector>

#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using std::ios_base;
using testing::SampleText;
using testing::TempDir;
using testing::WriteZip;

// An archive opened straight with libzip: the stream needs no archive object.
class ZipHandle {
 public:
  explicit ZipHandle(const std::string& path) : zip_(zip_open(path.c_str(), ZIP_RDONLY, nullptr)) {}
  // zip_discard closes the archive without writing anything back.
  ~ZipHandle() { zip_discard(zip_); }
  zip_t* get() const { return zip_; }

 private:
  zip_t* zip_;
};

// The string is shrunk to the count actually read, so "" shows that nothing came back.
std::string ReadN(ZipFileByteStream& stream, std::size_t n) {
  std::string data(n, '\0');
  data.resize(stream.ReadBytes(data.data(), n));
  return data;
}

TEST(ZipEntryName, DecodesEscapesThenDropsOneLeadingSlash) {
  // Escapes are decoded first and one leading slash is dropped after. So "%2F" becomes a slash and
  // is then removed, "//a" keeps one slash, and the lone "%" in "100%.html" is left as it stands.
  const std::pair<std::string, std::string> cases[] = {
      {"OEBPS/a.html", "OEBPS/a.html"},
      {"/OEBPS/a.html", "OEBPS/a.html"},
      {"OEBPS/a%20b.html", "OEBPS/a b.html"},
      {"%2FOEBPS/a.html", "OEBPS/a.html"},
      {"//a", "/a"},
      {"100%.html", "100%.html"},
      {"%E4%B8%AD.html", "\xE4\xB8\xAD.html"},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ZipEntryName(path), name) << path;
}

class ZipFileByteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The archive holds a name with a space, stored and deflated copies of the same 200000-byte
    // text, and an empty entry.
    WriteZip(dir_ / "book.zip", {{"OEBPS/a b.html", "<html/>", false},
                                 {"stored.txt", text_, true},
                                 {"deflated.txt", text_, false},
                                 {"empty.txt", "", false}});
    zip_ = std::make_unique<ZipHandle>(dir_ / "book.zip");
  }

  TempDir dir_;
  const std::string text_ = SampleText(200000);
  std::unique_ptr<ZipHandle> zip_;
};

TEST_F(ZipFileByteStreamTest, PathsReachEntriesByTheirNames) {
  for (const char* path : {"OEBPS/a b.html", "/OEBPS/a b.html", "OEBPS/a%20b.html", "%2FOEBPS/a%20b.html"}) {
    ZipFileByteStream stream(zip_->get(), path, 0);
    EXPECT_TRUE(stream.IsOpen()) << path;
    EXPECT_EQ(stream.EntryName(), "OEBPS/a b.html");
    EXPECT_EQ(ReadN(stream, 100), "<html/>") << path;
  }
  EXPECT_FALSE(ZipFileByteStream(zip_->get(), "OEBPS/missing.html", 0).IsOpen());
  // Only one slash is dropped, so this path looks for "/OEBPS/a b.html", which does not exist.
  EXPECT_FALSE(ZipFileByteStream(zip_->get(), "//OEBPS/a b.html", 0).IsOpen());
}

TEST_F(ZipFileByteStreamTest, WholeReadEndsTheStream) {
  ZipFileByteStream stream(zip_->get(), "deflated.txt", 0);
  EXPECT_EQ(stream.BytesAvailable(), text_.size());
  EXPECT_FALSE(stream.AtEnd());
  // Asking for 10 bytes more than the entry holds returns exactly the text. The read that empties
  // the count sets AtEnd().
  EXPECT_EQ(ReadN(stream, text_.size() + 10), text_);
  EXPECT_TRUE(stream.AtEnd());
  EXPECT_EQ(stream.BytesAvailable(), 0u);
  EXPECT_EQ(stream.Position(), text_.size());
  EXPECT_EQ(ReadN(stream, 10), "");
  // Reaching the end is not a failure, so Error() stays 0.
  EXPECT_EQ(stream.Error(), 0);

  ZipFileByteStream empty(zip_->get(), "empty.txt", 0);
  EXPECT_TRUE(empty.IsOpen());
  // An empty entry still opens and reads nothing.
  EXPECT_EQ(ReadN(empty, 10), "");
}

TEST_F(ZipFileByteStreamTest, SeekMovesTheCountsFirst) {
  const std::size_t total = text_.size();
  struct Case {
    std::size_t offset;
    int whence;
    std::size_t position;
    std::size_t available;
    bool at_end;
  };
  // The rows run in order, and each starts from the position the previous row left. Beyond the
  // entry, the remaining count wraps: total - (total + 5) is huge, so AtEnd() stays false, yet
  // BytesAvailable() reports 0 because the position lies past total.
  const Case cases[] = {
      {0, ios_base::end, total, 0, true},
      {static_cast<std::size_t>(-10), ios_base::end, total - 10, 10, false},
      {100, ios_base::beg, 100, total - 100, false},
      {static_cast<std::size_t>(-40), ios_base::cur, 60, total - 60, false},  // from 100
      {5, 7, 60, total - 60, false},                                          // unknown whence: unchanged
      {total + 5, ios_base::beg, total + 5, 0, false},                        // outside the entry
      {static_cast<std::size_t>(-1), ios_base::beg, static_cast<std::size_t>(-1), 0, false},
  };
  ZipFileByteStream stream(zip_->get(), "deflated.txt", 0);
  for (const Case& c : cases) {
    EXPECT_EQ(stream.Seek(c.offset, static_cast<ios_base::seekdir>(c.whence)), c.position);
    EXPECT_EQ(stream.Position(), c.position);
    EXPECT_EQ(stream.BytesAvailable(), c.available);
    EXPECT_EQ(stream.AtEnd(), c.at_end);
  }
  stream.Close();
  // A closed stream still does the arithmetic but returns SIZE_MAX, and it reads nothing.
  EXPECT_EQ(stream.Seek(0, ios_base::beg), SIZE_MAX);
  EXPECT_EQ(ReadN(stream, 10), "");
}

// libzip seeks only in stored data; a deflated entry must give the same bytes.
TEST_F(ZipFileByteStreamTest, ReadsAfterSeeksMatchTheContent) {
  struct Step {
    std::size_t offset;
    ios_base::seekdir whence;
    std::size_t length;
  };
  const std::size_t total = text_.size();
  // The steps force a forward skip, a relative forward skip, and a backward move, which means
  // reopening for the deflated copy. They then read up to the end, seek past it, and read the
  // whole entry again.
  const Step steps[] = {
      {70000, ios_base::beg, 100},                          // forward from the start
      {1000, ios_base::cur, 5000},                          // forward from where reading stopped
      {10, ios_base::beg, 300},                             // backward
      {static_cast<std::size_t>(-50), ios_base::end, 100},  // up to the end
      {total + 5, ios_base::beg, 10},                       // beyond the end: nothing
      {0, ios_base::beg, total},                            // the whole entry again
  };
  for (const char* name : {"stored.txt", "deflated.txt"}) {
    ZipFileByteStream stream(zip_->get(), name, 0);
    std::size_t position = 0;
    for (const Step& step : steps) {
      // The expected position is worked out independently from each step and the position where
      // the last read stopped.
      position = step.whence == ios_base::beg   ? step.offset
                 : step.whence == ios_base::cur ? position + step.offset
                                                : total + step.offset;
      ASSERT_EQ(stream.Seek(step.offset, step.whence), position) << name;
      const std::string expected = position < total ? text_.substr(position, step.length) : "";
      EXPECT_EQ(ReadN(stream, step.length), expected) << name << " at " << position;
      // The running position advances only by what was actually read, as the stream's own position
      // does.
      position += expected.size();
      EXPECT_EQ(stream.Error(), 0) << name;
    }
  }
}

TEST_F(ZipFileByteStreamTest, OffersNoWritingOrCloning) {
  ZipFileByteStream stream(zip_->get(), "stored.txt", 0);
  EXPECT_EQ(stream.Clone(), nullptr);
  EXPECT_EQ(stream.WriteBytes("x", 1), 0u);
  EXPECT_EQ(stream.SpaceAvailable(), 0u);
  // Flush does nothing and does not disturb reading.
  stream.Flush();
  EXPECT_EQ(ReadN(stream, 5), text_.substr(0, 5));
}

// A corrupt entry must not read like a shorter, sound one.
TEST(ZipFileByteStreamCorrupt, ReadErrorIsReportedNotAnEnd) {
  TempDir dir;
  const std::string text = SampleText(100000);
  WriteZip(dir / "bad.zip", {{"a.txt", text, false}});
  std::string bytes = testing::ReadFile(dir / "bad.zip");
  // The compressed data starts after the 30-byte local header and the name.
  bytes[30 + 5 + 500] ^= 0x55;
  testing::WriteFile(dir / "bad.zip", bytes);

  ZipHandle zip(dir / "bad.zip");
  // In pieces, and in one read of exactly the entry's size.
  for (std::size_t piece : {std::size_t{4096}, text.size()}) {
    ZipFileByteStream stream(zip.get(), "a.txt", 0);
    ASSERT_TRUE(stream.IsOpen());
    std::string read;
    std::vector<char> buffer(piece);
    while (std::size_t n = stream.ReadBytes(buffer.data(), buffer.size())) read.append(buffer.data(), n);
    // A corrupt entry must give fewer bytes than the text, a nonzero Error(), the end flag, and a
    // stream that Fail has closed.
    EXPECT_LT(read.size(), text.size()) << piece;
    EXPECT_NE(stream.Error(), 0) << piece;
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.IsOpen());
  }
}

// An entry is exactly its recorded size: data that runs on past it or ends before it
// is corrupt, and the stream must say so instead of handing out the surplus or ending
// early as if sound.
TEST(ZipFileByteStreamCorrupt, DataOfAnotherLengthThanRecordedIsAnError) {
  const std::string text = SampleText(1000);
  // The data is always 1000 bytes. A recorded 994 leaves 6 bytes running on past the recorded end,
  // and 1006 makes the data end 6 bytes early.
  for (const std::uint16_t recorded : {994, 1006}) {
    TempDir dir;
    testing::WriteZipWithRecordedSize(dir / "a.zip", text, recorded);
    ZipHandle zip(dir / "a.zip");
    ZipFileByteStream stream(zip.get(), "a.txt", 0);
    ASSERT_TRUE(stream.IsOpen());
    // BytesAvailable() reports the recorded size, not the real one.
    ASSERT_EQ(stream.BytesAvailable(), recorded);
    std::string read;
    std::vector<char> buffer(4096);
    while (std::size_t n = stream.ReadBytes(buffer.data(), buffer.size())) read.append(buffer.data(), n);
    // No more than the recorded size is ever handed out.
    EXPECT_LE(read.size(), recorded);
    EXPECT_NE(stream.Error(), 0) << recorded;
    EXPECT_TRUE(stream.AtEnd());
    // So does a read of the last recorded byte after a seek.
    ZipFileByteStream seeking(zip.get(), "a.txt", 0);
    // At 993 of 994, the read asks for the one byte left, then probes for one more. The probe
    // finds data, so the read returns 0 with an error.
    seeking.Seek(recorded - 1, std::ios_base::beg);
    EXPECT_EQ(seeking.ReadBytes(buffer.data(), buffer.size()), 0u) << recorded;
    EXPECT_NE(seeking.Error(), 0) << recorded;
  }
}

}  // namespace
}  // namespace vro
