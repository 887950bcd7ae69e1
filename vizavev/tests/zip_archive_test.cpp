#include "zip/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/zip_writer.h"

namespace vizavev::zip {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support = vizavev::testing::ZipWriter;

// Text that compresses well followed by bytes that do not: decoders run their literal,
// match and stored-block paths.
std::string sample_content(size_t text_len, size_t noise_len) {
  std::string s;
  std::mt19937 rng(7);
  while (s.size() < text_len) s += "Line " + std::to_string(rng() % 1000) + " of a chapter about ZIP readers.\n";
  s.resize(text_len);
  for (size_t i = 0; i < noise_len; ++i) s.push_back(static_cast<char>(rng()));
  return s;
}

uint32_t crc_of(std::string_view s) {
  return static_cast<uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / ("zip_archive_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
  }
  fs::path write_bytes(const std::string& name, std::string_view bytes) {
    fs::path p = path(name);
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
};

TEST_F(ZipArchiveTest, ReadsStoredAndDeflatedEntriesInStoredOrder) {
  const std::string content = sample_content(40000, 20000);
  const fs::path p = path("basic.zip");
  testing_support()
      .add("mimetype", "application/epub+zip", testing_support::kStored)
      .add("OEBPS/ch1.xhtml", content)
      .add("Z/empty", "", testing_support::kDeflate)
      .add("OEBPS/raw.bin", content, testing_support::kStored)
      .write(p);
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_EQ(archive->entries().size(), 4u);
  EXPECT_EQ(archive->entries()[0].name, "mimetype");
  EXPECT_EQ(archive->entries()[1].name, "OEBPS/ch1.xhtml");
  EXPECT_EQ(archive->entries()[2].name, "Z/empty");

  for (auto [name, want] : {std::pair<std::string, std::string>{"mimetype", "application/epub+zip"},
                            {"OEBPS/ch1.xhtml", content}, {"Z/empty", ""}, {"OEBPS/raw.bin", content}}) {
    auto entry = archive->locate(name);
    ASSERT_TRUE(entry.ok()) << name << ": " << entry.error();
    EXPECT_EQ((*entry)->size, want.size());
    auto data = archive->read(**entry);
    ASSERT_TRUE(data.ok()) << name << ": " << data.error();
    EXPECT_TRUE(*data == want) << name;
  }
}

TEST_F(ZipArchiveTest, LookupIsByExactBytes) {
  const fs::path p = path("names.zip");
  testing_support().add("Text/Ch1.xhtml", "a").add("text/ch1.xhtml", "b").add("caf\xc3\xa9", "c").write(p);
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(archive->find("text/ch1.xhtml"), &archive->entries()[1]);
  EXPECT_EQ(archive->find("Text/Ch1.xhtml"), &archive->entries()[0]);
  EXPECT_EQ(archive->find("cafe\xcc\x81"), nullptr);  // not normalised
  EXPECT_EQ(archive->find("/text/ch1.xhtml"), nullptr);
  auto missing = archive->locate("text/ch2.xhtml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "specified file not found in archive");
}

// Each case builds a broken archive; open or read must fail with the given text.
TEST_F(ZipArchiveTest, FailuresAreDescribed) {
  const std::string content = sample_content(30000, 0);
  const std::string good = testing_support().add("a.txt", content).bytes();
  struct Case {
    std::string label;
    std::string bytes;
    std::string open_error;  // empty: open succeeds and reading "a.txt" fails
    std::string read_error;
  };
  const std::string compressed = testing_support::deflate_raw(content);
  const std::vector<Case> cases = {
      {"empty file", "", "not a ZIP archive", ""},
      {"not a zip", std::string(5000, 'x'), "end of central directory record not found", ""},
      {"truncated", good.substr(0, good.size() / 2), "end of central directory record not found", ""},
      {"cut before the central directory", good.substr(0, 40) + good.substr(good.size() - 22),
       "outside the file", ""},
      {"crc mismatch", testing_support().add_raw("a.txt", 8, compressed, content.size(), crc_of(content) ^ 1).bytes(),
       "", "invalid checksum"},
      {"recorded size too large", testing_support().add("a.txt", content, testing_support::kDeflate, 30001).bytes(),
       "", "shorter than its recorded size"},
      {"stored size mismatch", testing_support().add("a.txt", content, testing_support::kStored, 100).bytes(), "",
       "longer than its recorded size"},
      {"corrupt deflate", testing_support().add_raw("a.txt", 8, std::string(64, '\xff'), 10, 0).bytes(), "",
       "invalid deflate data"},
      {"unknown method", testing_support().add_raw("a.txt", 77, "abc", 3, crc_of("abc")).bytes(), "",
       "unsupported compression method 77"},
  };
  for (const Case& c : cases) {
    auto archive = Archive::open(write_bytes("failure.zip", c.bytes).string());
    if (!c.open_error.empty()) {
      ASSERT_FALSE(archive.ok()) << c.label;
      EXPECT_THAT(archive.error(), HasSubstr(c.open_error)) << c.label;
      continue;
    }
    ASSERT_TRUE(archive.ok()) << c.label << ": " << archive.error();
    auto entry = archive->locate("a.txt");
    ASSERT_TRUE(entry.ok()) << c.label << ": " << entry.error();
    auto data = archive->read(**entry);
    ASSERT_FALSE(data.ok()) << c.label;
    EXPECT_THAT(data.error(), HasSubstr(c.read_error)) << c.label;
  }
}

// A small recorded size over data that inflates to 64 MiB: the read stops at once.
TEST_F(ZipArchiveTest, BombFailsWithoutGrowing) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string zeros(1 << 20, '\0'), compressed;
  std::string buf(1 << 16, '\0');
  for (int i = 0; i < 64; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    int flush = i == 63 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      compressed.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  const fs::path p = write_bytes("bomb.zip", testing_support().add_raw("bomb", 8, compressed, 4096, 0).bytes());
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  auto data = archive->read(archive->entries()[0]);
  ASSERT_FALSE(data.ok());
  EXPECT_THAT(data.error(), HasSubstr("longer than its recorded size"));
}

}  // namespace
}  // namespace vizavev::zip
