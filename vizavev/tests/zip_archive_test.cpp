#include "vizavev/zip/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/large_directories.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"
#include "vizavev/zip/zip_file.h"
#include "vizavev/zip/zip_format.h"

namespace vizavev::zip {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support = test_support::ZipWriter;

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

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v));
  put16(s, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

std::string zstd_compress(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// ZIP LZMA data (header, then raw LZMA1) without an end-of-stream marker: the recorded
// size alone ends it.
std::string lzma_without_end_marker(std::string_view data) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.ext_flags = 0;
  opt.ext_size_low = static_cast<uint32_t>(data.size());
  opt.ext_size_high = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&z, filters), LZMA_OK);
  std::string out(data.size() + 4096, '\0');
  z.next_in = reinterpret_cast<const uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = reinterpret_cast<uint8_t*>(out.data());
  z.avail_out = out.size();
  EXPECT_EQ(lzma_code(&z, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(z.total_out);
  lzma_end(&z);
  std::string header = {0x10, 0x02, 0x05, 0x00, static_cast<char>((opt.pb * 5 + opt.lp) * 9 + opt.lc)};
  put32(header, opt.dict_size);
  return header + out;
}

// A fixed-Huffman Deflate64 block that uses what plain deflate lacks: length code 285
// with 16 extra bits and distance codes 30 and 31. `expected` gets the decoded bytes.
std::string deflate64_fixed_block(std::string& expected) {
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  auto bits = [&](uint32_t v, int count) {
    for (int i = 0; i < count; ++i) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) {
        out.push_back(static_cast<char>(acc));
        acc = 0;
        n = 0;
      }
    }
  };
  auto code = [&](uint32_t v, int len) {  // Huffman codes go most significant bit first
    for (int i = len - 1; i >= 0; --i) bits((v >> i) & 1u, 1);
  };
  auto literal = [&](char c) {
    code(0x30 + static_cast<uint8_t>(c), 8);
    expected.push_back(c);
  };
  auto match = [&](uint32_t length, uint32_t distance, uint32_t dist_code, uint32_t dist_base, int dist_extra) {
    code(0xc0 + (285 - 280), 8);
    bits(length - 3, 16);
    code(dist_code, 5);
    bits(distance - dist_base, dist_extra);
    for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  bits(1, 1);  // final block
  bits(1, 2);  // fixed Huffman
  for (char c : std::string("0123456789")) literal(c);
  match(40000, 10, 6, 9, 2);
  match(20000, 7, 5, 7, 1);
  literal('x');
  match(1000, 60005, 31, 49153, 14);
  match(300, 40000, 30, 32769, 14);
  literal('Z');
  code(0, 7);  // end of block
  bits(0, 7);
  return out;
}

// An archive in ZIP64 form throughout: saturated 32-bit fields, ZIP64 extra fields for
// sizes and offsets, the ZIP64 end record and its locator, and an archive comment.
std::string zip64_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  for (const auto& file : files) {
    // Named references rather than a structured binding, which clang 14 cannot capture.
    const std::string& name = file.first;
    const std::string& data = file.second;
    const uint64_t offset = out.size();
    const std::string body = testing_support::deflate_raw(data);
    auto common = [&](std::string& s) {
      put16(s, 45);  // version needed
      put16(s, 0);   // flags
      put16(s, 8);   // deflate
      put32(s, 0);   // time, date
      put32(s, crc_of(data));
      put32(s, 0xffffffff);
      put32(s, 0xffffffff);
      put16(s, static_cast<uint16_t>(name.size()));
    };
    put32(out, 0x04034b50);
    common(out);
    put16(out, 20);
    out += name;
    put16(out, 1);
    put16(out, 16);
    put64(out, data.size());
    put64(out, body.size());
    out += body;

    put32(central, 0x02014b50);
    put16(central, 45);
    common(central);
    put16(central, 28);  // extra length
    put16(central, 0);   // comment length
    put16(central, 0);   // disk
    put16(central, 0);   // internal attributes
    put32(central, 0);   // external attributes
    put32(central, 0xffffffff);
    central += name;
    put16(central, 1);
    put16(central, 24);
    put64(central, data.size());
    put64(central, body.size());
    put64(central, offset);
  }
  const uint64_t cd_offset = out.size();
  out += central;
  const uint64_t record_offset = out.size();
  put32(out, 0x06064b50);
  put64(out, 44);
  put16(out, 45);
  put16(out, 45);
  put32(out, 0);
  put32(out, 0);
  put64(out, files.size());
  put64(out, files.size());
  put64(out, central.size());
  put64(out, cd_offset);
  put32(out, 0x07064b50);
  put32(out, 0);
  put64(out, record_offset);
  put32(out, 1);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0xffff);
  put16(out, 0xffff);
  put32(out, 0xffffffff);
  put32(out, 0xffffffff);
  const std::string comment = "comment with PK\x05\x06 inside";
  put16(out, static_cast<uint16_t>(comment.size()));
  return out + comment;
}

// Sets general-purpose flag bit 0 (encrypted) in every local and central header.
std::string mark_encrypted(std::string bytes) {
  for (auto [sig, at] : {std::pair{std::string("PK\x03\x04"), 6}, std::pair{std::string("PK\x01\x02"), 8}})
    for (size_t p = bytes.find(sig); p != std::string::npos; p = bytes.find(sig, p + 1)) bytes[p + at] |= 1;
  return bytes;
}

// `bytes` with the little-endian value of `width` bytes at `pos` replaced.
std::string patched(std::string bytes, size_t pos, uint32_t value, size_t width = 4) {
  std::string v;
  put32(v, value);
  bytes.replace(pos, width, v.substr(0, width));
  return bytes;
}

// Where the central directory of `zip` (an archive without a comment) begins.
size_t directory_offset(std::string_view zip) {
  return get32(reinterpret_cast<const uint8_t*>(zip.data()) + zip.size() - kEocdSize + 16);
}

// Where the `index`-th record of that directory begins.
size_t central_record(std::string_view zip, size_t index) {
  const auto* p = reinterpret_cast<const uint8_t*>(zip.data());
  size_t at = directory_offset(zip);
  for (size_t i = 0; i < index; ++i)
    at += kCentralSize + get16(p + at + 28) + get16(p + at + 30) + get16(p + at + 32);
  return at;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  fs::path write_bytes(const std::string& name, std::string_view bytes) {
    fs::path p = path(name);
    fs::remove(p);  // a fresh file: rewriting by truncation makes ext4 flush on close
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  test_support::TempDir dir_;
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
                            {"OEBPS/ch1.xhtml", content},
                            {"Z/empty", ""},
                            {"OEBPS/raw.bin", content}}) {
    auto entry = archive->locate(name);
    ASSERT_TRUE(entry.ok()) << name << ": " << entry.error();
    EXPECT_EQ((*entry)->size, want.size());
    auto data = archive->read(**entry);
    ASSERT_TRUE(data.ok()) << name << ": " << data.error();
    EXPECT_TRUE(*data == want) << name;
  }
}

// The output buffer starts at 16 MiB at most and grows to the recorded size.
TEST_F(ZipArchiveTest, EntryPastTheFirstReservationIsReadWhole) {
  std::string big = sample_content(40u << 20, 0);
  big[big.size() - 1] = '!';
  const fs::path p = path("big.zip");
  testing_support().add("big.txt", big).write(p);
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  auto data = archive->read(archive->entries()[0]);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->size(), big.size());
  EXPECT_TRUE(*data == big);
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

// Archives written by 7-Zip, one per method, all holding content.bin (its Deflate64 data
// reaches 40 KiB back); and entries built here for what 7-Zip does not write (Zstandard,
// LZMA without an end marker, Deflate64 length code 285 and distance codes 30/31).
TEST_F(ZipArchiveTest, DecodesEveryMethod) {
  const fs::path dir = fs::path(VIREO_TEST_DATA) / "zip";
  const std::string content = read_file(dir / "content.bin");
  ASSERT_EQ(content.size(), 61440u);
  std::string long_matches;
  const std::string d64 = deflate64_fixed_block(long_matches);
  const fs::path built = path("built.zip");
  testing_support()
      .add("stored", content, testing_support::kStored)
      .add_raw("zstd", 93, zstd_compress(content), content.size(), crc_of(content))
      .add_raw("lzma", 14, lzma_without_end_marker(content), content.size(), crc_of(content))
      .add_raw("deflate64", 9, d64, long_matches.size(), crc_of(long_matches))
      .write(built);

  struct Case {
    fs::path file;
    std::string name;
    uint16_t method;
    const std::string& want;
  };
  const std::vector<Case> cases = {
      {dir / "deflate.zip", "content.bin", 8, content},
      {dir / "deflate64.zip", "content.bin", 9, content},
      {dir / "bzip2.zip", "content.bin", 12, content},
      {dir / "lzma.zip", "content.bin", 14, content},
      {dir / "xz.zip", "content.bin", 95, content},
      {dir / "ppmd.zip", "content.bin", 98, content},
      {built, "stored", 0, content},
      {built, "zstd", 93, content},
      {built, "lzma", 14, content},
      {built, "deflate64", 9, long_matches},
  };
  for (const Case& c : cases) {
    const std::string label = c.file.filename().string() + ":" + c.name;
    auto archive = Archive::open(c.file.string());
    ASSERT_TRUE(archive.ok()) << label << ": " << archive.error();
    auto entry = archive->locate(c.name);
    ASSERT_TRUE(entry.ok()) << label << ": " << entry.error();
    EXPECT_EQ((*entry)->method, c.method) << label;
    auto data = archive->read(**entry);
    ASSERT_TRUE(data.ok()) << label << ": " << data.error();
    EXPECT_TRUE(*data == c.want) << label;
  }
}

TEST_F(ZipArchiveTest, ReadsZip64) {
  const std::string a = sample_content(5000, 100), b = sample_content(70000, 3000);
  const fs::path p = write_bytes("zip64.zip", zip64_archive({{"a.txt", a}, {"dir/b.bin", b}}));
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_EQ(archive->entries().size(), 2u);
  EXPECT_EQ(archive->entries()[1].name, "dir/b.bin");
  EXPECT_EQ(archive->entries()[1].size, b.size());
  auto entry = archive->locate("dir/b.bin");
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto data = archive->read(**entry);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_TRUE(*data == b);
}

TEST_F(ZipArchiveTest, LocateRefusesEncryptedEntriesAndBadLocalHeaders) {
  const std::string plain = testing_support().add("a.txt", "secret").add("b.txt", "open").bytes();
  auto encrypted = Archive::open(write_bytes("encrypted.zip", mark_encrypted(plain)).string());
  ASSERT_TRUE(encrypted.ok()) << encrypted.error();
  EXPECT_TRUE(encrypted->entries()[0].encrypted);
  auto located = encrypted->locate("a.txt");
  ASSERT_FALSE(located.ok());
  EXPECT_THAT(located.error(), HasSubstr("encrypted"));
  auto read = encrypted->read(encrypted->entries()[0]);
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.error(), HasSubstr("encrypted"));

  std::string broken = plain;
  broken[0] = 'X';  // signature of the first local header
  auto archive = Archive::open(write_bytes("badlocal.zip", broken).string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  auto bad = archive->locate("a.txt");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), HasSubstr("local file header"));
  auto good = archive->locate("b.txt");
  ASSERT_TRUE(good.ok()) << good.error();
}

TEST_F(ZipArchiveTest, OneArchiveServesSeveralThreads) {
  testing_support w;
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) {
    contents.push_back(sample_content(20000 + 1000 * i, 500));
    w.add("e" + std::to_string(i), contents.back());
  }
  const fs::path p = path("threads.zip");
  w.write(p);
  auto archive = Archive::open(p.string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::vector<int> good(contents.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < contents.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        auto data = archive->read(archive->entries()[(t + round) % contents.size()]);
        good[t] += data.ok() && *data == contents[(t + round) % contents.size()];
      }
    });
  for (auto& t : threads) t.join();
  for (int g : good) EXPECT_EQ(g, 20);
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
  std::string d64_content;
  const std::string d64 = deflate64_fixed_block(d64_content);
  const std::vector<Case> cases = {
      {"empty file", "", "not a ZIP archive", ""},
      {"not a zip", std::string(5000, 'x'), "end of central directory record not found", ""},
      {"truncated", good.substr(0, good.size() / 2), "end of central directory record not found", ""},
      {"cut before the central directory", good.substr(0, 40) + good.substr(good.size() - 22), "outside the file",
       ""},
      {"entry count past the directory", patched(good, good.size() - 14, 0x03e803e8), "entry count", ""},
      {"local header past the end", patched(good, good.size() - 22 - (46 + 5) + 42, 0x7fffffff), "outside the file",
       ""},
      {"crc mismatch", testing_support().add_raw("a.txt", 8, compressed, content.size(), crc_of(content) ^ 1).bytes(),
       "", "invalid checksum"},
      {"recorded size too large", testing_support().add("a.txt", content, testing_support::kDeflate, 30001).bytes(),
       "", "shorter than its recorded size"},
      {"stored size mismatch", testing_support().add("a.txt", content, testing_support::kStored, 100).bytes(), "",
       "longer than its recorded size"},
      {"corrupt deflate", testing_support().add_raw("a.txt", 8, std::string(64, '\xff'), 10, 0).bytes(), "",
       "invalid deflate data"},
      {"zstd longer than recorded", testing_support().add_raw("a.txt", 93, zstd_compress(content), 1000, 0).bytes(),
       "", "longer than its recorded size"},
      {"truncated xz",
       testing_support()
           .add_raw("a.txt", 95,
                    "\xfd"
                    "7zXZ",
                    10, 0)
           .bytes(),
       "", "compressed data is truncated"},
      {"truncated deflate",
       testing_support().add_raw("a.txt", 8, compressed.substr(0, 1000), content.size(), 0).bytes(), "",
       "compressed data is truncated"},
      {"deflate64 longer than recorded", testing_support().add_raw("a.txt", 9, d64, 100, 0).bytes(), "",
       "longer than its recorded size"},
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

// Entries that lie over each other, each taken as the least it covers (its local header
// with the directory's name, and its compressed data): refused as damaged when the archive
// is opened, naming the two (or the entry and the directory), and the open's account gets
// back all it gave.
TEST_F(ZipArchiveTest, EntriesThatLieOverEachOtherAreRefusedAsDamaged) {
  const std::string content = sample_content(30000, 0);
  // Two stored entries of 5 bytes: "b.txt"'s local header and data take 40 bytes.
  const std::string two = testing_support()
                              .add("a.txt", "outer", testing_support::kStored)
                              .add("b.txt", "inner", testing_support::kStored)
                              .bytes();
  const size_t a = central_record(two, 0), b = central_record(two, 1);
  const struct {
    const char* what;
    std::string bytes;
    std::string entries;  // as the refusal names them
  } cases[] = {
      {"two entries over one local header", testing_support().add("a.txt", content).add_alias("b.txt", 0).bytes(),
       "0번과 1번이"},
      {"the last of three over the first",
       testing_support().add("a.txt", content).add("b.txt", content).add_alias("c.txt", 0).bytes(), "0번과 2번이"},
      {"data quoting the next entry's header and data", patched(two, a + 20, 5 + 40), "0번과 1번이"},
      {"data one byte into the next local header", patched(two, a + 20, 6), "0번과 1번이"},
      {"the last entry's data one byte into the directory", patched(two, b + 20, 6), "1번이 중앙 디렉터리와"},
      {"a local header inside the directory", patched(two, b + 42, static_cast<uint32_t>(directory_offset(two))),
       "1번이 중앙 디렉터리와"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = File::open(write_bytes("overlap.zip", c.bytes).string());
    ASSERT_TRUE(file.ok()) << file.error();
    base::OpenAccount account;
    const uint64_t ceiling = account.left();
    auto archive = Archive::open(std::move(file).value(), "overlap.zip", account);
    ASSERT_FALSE(archive.ok());
    EXPECT_EQ(archive.error(), "손상된 ZIP 파일입니다: 'overlap.zip'의 항목 " + c.entries + " 겹칩니다");
    EXPECT_EQ(archive.error_kind(), base::ErrorKind::kDamagedContent);
    EXPECT_EQ(account.left(), ceiling);
  }
}

// A local header whose own name or extra length takes its entry's data past the next
// entry's local header, or into the directory: that entry fails as damaged where its data
// is looked for, and the others read.
TEST_F(ZipArchiveTest, ALocalHeaderThatRunsItsDataIntoTheNextEntryFailsAsDamaged) {
  const std::string two = testing_support()
                              .add("a.txt", "outer", testing_support::kStored)
                              .add("b.txt", "inner", testing_support::kStored)
                              .bytes();
  const struct {
    const char* what;
    std::string bytes;
    std::string damaged, intact;
  } cases[] = {
      {"a local name one byte longer than the directory's", patched(two, 26, 6, 2), "a.txt", "b.txt"},
      {"a local extra field before the last entry's data", patched(two, 40 + 28, 1, 2), "b.txt", "a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = Archive::open(write_bytes("local.zip", c.bytes).string());
    ASSERT_TRUE(archive.ok()) << archive.error();
    auto located = archive->locate(c.damaged);
    ASSERT_FALSE(located.ok());
    EXPECT_EQ(located.error(), "entry data runs into the next entry or the central directory");
    EXPECT_EQ(located.error_kind(), base::ErrorKind::kDamagedContent);
    auto read = archive->read(*archive->find(c.damaged));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error_kind(), base::ErrorKind::kDamagedContent);
    auto intact = archive->read(*archive->find(c.intact));
    ASSERT_TRUE(intact.ok()) << intact.error();
  }
}

// What honest writers put between one entry's data and the next local header, or in a
// local header beyond what the directory says: data descriptors, local extra fields (time
// stamps, alignment padding), a stub in front of the archive, and entries of no data side
// by side. Each opens and every entry reads.
TEST_F(ZipArchiveTest, DescriptorsAndLocalExtraFieldsAreNoOverlap) {
  const std::string content = sample_content(30000, 2000);
  const std::string time_stamp("UT\x05\x00\x01\x00\x00\x00\x00", 9);
  const struct {
    const char* what;
    testing_support zip;
    std::string prefix;
  } cases[] = {
      {"data descriptors",
       testing_support()
           .add("a.txt", content)
           .streamed()
           .add("b.bin", content, testing_support::kStored)
           .streamed()
           .add("empty", "")
           .streamed(),
       ""},
      {"local extra fields",
       testing_support()
           .add("mimetype", "application/epub+zip", testing_support::kStored)
           .local_extra(time_stamp)
           .add("b.bin", content, testing_support::kStored)
           .local_extra(std::string(3, '\0'))
           .add("c.txt", content)
           .local_extra(time_stamp + time_stamp),
       ""},
      {"both, behind a stub",
       testing_support().add("a.txt", content).streamed().local_extra(time_stamp).add("b.txt", "x").streamed(),
       "#!/bin/sh\nexit 0\n"},
      {"entries of no data side by side",
       testing_support()
           .add("dir/", "", testing_support::kStored)
           .add("dir/empty", "", testing_support::kStored)
           .add("dir/last", "", testing_support::kStored),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.zip.bytes(c.prefix);
    auto archive = Archive::open(write_bytes("honest.zip", bytes).string());
    ASSERT_TRUE(archive.ok()) << archive.error();
    for (const Entry& entry : archive->entries()) {
      auto data = archive->read(entry);
      ASSERT_TRUE(data.ok()) << entry.name << ": " << data.error();
      EXPECT_EQ(data->size(), entry.size) << entry.name;
    }
  }
}

// An archive whose directory of 5.6 MB spans several blocks, records of every length
// (names of up to 60,000 bytes) lying across their ends: the names of every entry, in
// order, each found by its name.
std::vector<std::string> many_block_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 30'000; ++i) {
    names.push_back(std::to_string(i) + "/" + std::string(i % 5'000 == 4'999 ? 60'000 : i % 250, 'n'));
  }
  return names;
}

fs::path write_many_blocks(const fs::path& path, const std::vector<std::string>& names) {
  testing_support zip;
  for (const std::string& name : names) zip.add(name, "", testing_support::kStored);
  zip.add("last.txt", "the last entry");
  zip.write(path);
  return path;
}

TEST_F(ZipArchiveTest, ReadsADirectoryOfManyBlocks) {
  const std::vector<std::string> names = many_block_names();
  auto archive = Archive::open(write_many_blocks(path("blocks.zip"), names).string());
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_EQ(archive->entries().size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(archive->entries()[i].name, names[i]) << i;
    ASSERT_EQ(archive->find(names[i]), &archive->entries()[i]) << i;
  }
  auto last = archive->read(archive->entries().back());
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_EQ(*last, "the last entry");
}

// What the directory holds is taken from the open's account as it is read and stays there
// while the account lasts; an account that cannot give it all refuses the archive, naming
// it, and gets back all it gave.
TEST_F(ZipArchiveTest, TheDirectoryIsHeldInTheOpensAccount) {
  const fs::path p = write_many_blocks(path("blocks.zip"), many_block_names());
  const auto open_in = [&](base::OpenAccount& account) {
    auto file = File::open(p.string());
    EXPECT_TRUE(file.ok()) << file.error();
    return Archive::open(std::move(file).value(), "blocks.zip", account);
  };
  base::OpenAccount account;
  const uint64_t ceiling = account.left();
  auto archive = open_in(account);
  ASSERT_TRUE(archive.ok()) << archive.error();
  const uint64_t held = archive->held_bytes();
  EXPECT_EQ(account.left(), ceiling - held);
  base::OpenAccount exact(held);
  ASSERT_TRUE(open_in(exact).ok());
  EXPECT_EQ(exact.left(), 0u);
  for (const uint64_t smaller : {held - 1, held - held / 4, held / 2}) {
    base::OpenAccount tight(smaller);
    auto refused = open_in(tight);
    ASSERT_FALSE(refused.ok()) << smaller;
    EXPECT_EQ(refused.error_kind(), base::ErrorKind::kTooLarge) << smaller;
    EXPECT_THAT(refused.error(), ::testing::StartsWith("문서가 너무 큽니다: 'blocks.zip' (")) << smaller;
    EXPECT_EQ(tight.left(), smaller);
  }
}

// End records that claim more than the file holds, or more than the open's account has
// left, over a directory of zeros: each is refused for its claim, before any of the
// directory is read (which would fail on its first record) or allocated (4 and 8 GiB for
// the last two).
TEST_F(ZipArchiveTest, DirectoriesClaimingTooMuchAreRefusedBeforeTheyAreRead) {
  constexpr uint64_t kKiB = 1024, kMiB = 1024 * kKiB;
  const std::string too_large = "문서가 너무 큽니다: 'forged.zip' (";
  const struct {
    const char* what;
    uint64_t file_size;
    testing::DirectoryClaim claim;
    uint64_t ceiling;
    std::string error;  // a refusal for what the archive would hold when it is too_large
  } cases[] = {
      {"a directory past the end of the file", 64 * kKiB, {0, kMiB, 1}, base::kOpenCeiling, "outside the file"},
      {"a directory past the start of the file", 64 * kKiB, {kMiB, 1000, 1}, base::kOpenCeiling, "outside the file"},
      {"more entries than the directory holds records",
       64 * kKiB,
       {0, 64 * kKiB - 22, 60'000},
       base::kOpenCeiling,
       "entry count does not fit the central directory"},
      {"a ZIP64 directory of 2^62 bytes",
       64 * kKiB,
       {0, uint64_t{1} << 62, 1},
       base::kOpenCeiling,
       "outside the file"},
      {"a ZIP64 count of 2^40 entries",
       64 * kKiB,
       {0, 64 * kKiB - 98, uint64_t{1} << 40},
       base::kOpenCeiling,
       "entry count does not fit the central directory"},
      {"a directory larger than the account", 2 * kMiB, {0, 2 * kMiB - 22, 1}, kMiB, too_large},
      {"entries larger than the account", 64 * kKiB, {0, 64 * kKiB - 22, 1'400}, 128 * kKiB, too_large},
      {"a directory of 4 GiB filling a sparse file",
       4096 * kMiB,
       {0, 4096 * kMiB - 22, 1},
       base::kOpenCeiling,
       too_large},
      {"a ZIP64 directory of 8 GiB filling a sparse file",
       8192 * kMiB,
       {0, 8192 * kMiB - 98, 1},
       base::kOpenCeiling,
       too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = path("forged.zip");
    testing::write_directory_claim(p, c.file_size, c.claim);
    auto file = File::open(p.string());
    ASSERT_TRUE(file.ok()) << file.error();
    base::OpenAccount account(c.ceiling);
    auto archive = Archive::open(std::move(file).value(), "forged.zip", account);
    fs::remove(p);
    ASSERT_FALSE(archive.ok());
    EXPECT_THAT(archive.error(), HasSubstr(c.error));
    EXPECT_EQ(archive.error_kind(), c.error == too_large ? base::ErrorKind::kTooLarge : base::ErrorKind::kOther);
    if (c.error == too_large) {
      EXPECT_THAT(archive.error(), ::testing::EndsWith(", 상한 " + std::to_string(c.ceiling) + " 바이트)"));
    }
    EXPECT_EQ(account.left(), c.ceiling);
  }
}

// Every truncation and every single-byte corruption of a small archive opens or fails
// cleanly, and every entry then reads or fails cleanly (the sanitizer build checks that
// nothing is read outside the buffers).
// The end record is found in the last bytes first and behind a long comment or bytes
// appended after the archive only when it is not there; names stay readable while the
// archive lives.
TEST_F(ZipArchiveTest, FindsTheEndRecordBehindACommentOrAppendedBytes) {
  const std::string plain = testing_support().add("a.txt", "first").add("dir/b.txt", "second").bytes();
  // `plain` with a comment of `length` bytes (a fake end record at its start) and then
  // `appended` bytes that belong to no record.
  const auto with_tail = [&](size_t length, size_t appended) {
    std::string bytes = plain;
    std::string comment = std::string("PK\x05\x06", 4) + std::string(18, '\xFF');
    comment.resize(length, 'c');
    bytes[bytes.size() - 2] = static_cast<char>(length & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(length >> 8);
    return bytes + comment + std::string(appended, 'x');
  };
  const struct {
    size_t comment, appended;
  } cases[] = {{22, 0}, {1000, 0}, {1010, 0}, {4000, 0}, {65535, 0}, {22, 10}, {22, 3000}, {2000, 20000}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.comment) + "+" + std::to_string(c.appended);
    const fs::path p = write_bytes("tail.zip", with_tail(c.comment, c.appended));
    auto archive = Archive::open(p.string());
    ASSERT_TRUE(archive.ok()) << label << ": " << archive.error();
    ASSERT_EQ(archive->entries().size(), 2u) << label;
    EXPECT_EQ(archive->entries()[1].name, "dir/b.txt") << label;
    auto entry = archive->locate("dir/b.txt");
    ASSERT_TRUE(entry.ok()) << label << ": " << entry.error();
    auto data = archive->read(**entry);
    ASSERT_TRUE(data.ok()) << label << ": " << data.error();
    EXPECT_EQ(*data, "second") << label;
  }
  // A comment longer than its length says, past the space a comment may take: no record.
  EXPECT_FALSE(Archive::open(write_bytes("tail.zip", with_tail(0, 70000)).string()).ok());
}

TEST_F(ZipArchiveTest, DamagedArchivesFailCleanly) {
  const std::string good = testing_support()
                               .add("mimetype", "application/epub+zip", testing_support::kStored)
                               .add("a.txt", sample_content(1000, 100))
                               .bytes();
  const fs::path p = path("damaged.zip");
  auto exercise = [&](const std::string& bytes) {
    write_bytes("damaged.zip", bytes);
    auto archive = Archive::open(p.string());
    if (!archive.ok()) {
      EXPECT_FALSE(archive.error().empty());
      return;
    }
    for (const Entry& e : archive->entries()) {
      auto data = archive->read(e);
      if (!data.ok()) {
        EXPECT_FALSE(data.error().empty());
      }
    }
  };
  for (size_t i = 0; i < good.size(); ++i) {
    exercise(good.substr(0, i));
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x80);
    exercise(bad);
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
