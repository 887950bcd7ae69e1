/*
 * Checks the answers built from a Range header: range_response over a body held in memory, and
 * serve_file_range over a file path or over a slice of an open file. The table test fixes the
 * status, the header order and the body for each header value. The file tests then require each
 * file answer to equal the in-memory answer for the same header, field by field, or else to be
 * declined with an empty optional. Before each test, the FileRange fixture writes the same
 * thousand bytes to a temporary file, so both file routes read known content.
 */
#include "app/library/range_response.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace app {
namespace {

// Cycles through 'a' to 'z', so a misplaced slice shows up in the body: byte 0 is 'a', byte 26 is
// 'a' again, and byte 999 is 'a' + 999 % 26 = 'l'.
std::string thousand_bytes() {
  std::string s;
  for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// Compares names exactly, so case counts; returns the first match, or nullopt when no header has
// that name.
std::optional<std::string> header(const shell::SchemeResponse& r, const std::string& name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return std::nullopt;
}

// Keeps the response's own order, so a comparison of names checks order as well as presence.
std::vector<std::string> names(const shell::SchemeResponse& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.name);
  return out;
}

// start and end are inclusive byte positions and are read only when status is 206; rows expecting
// 200 leave them at 0.
struct RangeCase {
  std::optional<std::string> range;
  int status;
  uint64_t start, end;  // for 206
};

TEST(RangeResponse, ThousandByteTable) {
  const std::string data = thousand_bytes();
  // Worked rows: bytes=-100 is a suffix giving 1000 - 100 = 900 to 999; bytes=900-5000 has its end
  // clamped to 999; bytes=-5000 covers the whole 0 to 999 and is still a 206. A start at or past
  // 1000, a start after the end, an empty suffix, or a unit other than lowercase bytes gives 200
  // and the whole body.
  const std::vector<RangeCase> cases = {
      {"bytes=0-99", 206, 0, 99},
      {"bytes=900-", 206, 900, 999},
      {"bytes=900-5000", 206, 900, 999},
      {"bytes=-100", 206, 900, 999},
      {"bytes=-5000", 206, 0, 999},
      {"bytes=abc-10", 206, 0, 10},
      {"bytes=10", 206, 10, 999},
      {"bytes=0-1,5-6", 206, 0, 999},
      {"bytes=+5-+9", 206, 5, 9},
      {"bytes=5-x", 206, 5, 999},
      {"bytes=-0", 200, 0, 0},
      {"bytes=-", 200, 0, 0},
      {"bytes=", 200, 0, 0},
      {"bytes=1000-", 200, 0, 0},
      {"bytes=50-10", 200, 0, 0},
      {"Bytes=0-1", 200, 0, 0},
      {"items=0-1", 200, 0, 0},
      {std::nullopt, 200, 0, 0},
      {"bytes=99999999999999999999-", 206, 0, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.value_or("<none>"));
    auto r = range_response("text/html", data, c.range);
    EXPECT_EQ(r.status, c.status);
    // A 206 places Content-Range between Accept-Ranges and Content-Length, and its length is end -
    // start + 1; for bytes=900- that is 999 - 900 + 1 = 100.
    if (c.status == 206) {
      EXPECT_EQ(names(r), (std::vector<std::string>{"Access-Control-Expose-Headers", "Content-Type", "Accept-Ranges",
                                                    "Content-Range", "Content-Length"}));
      EXPECT_EQ(header(r, "Content-Range"),
                "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/1000");
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.end - c.start + 1));
      EXPECT_EQ(r.body, data.substr(c.start, c.end - c.start + 1));
    } else {
      // A 200 has no Content-Range, and its Content-Length is the full 1000.
      EXPECT_EQ(names(r), (std::vector<std::string>{"Access-Control-Expose-Headers", "Content-Type", "Accept-Ranges",
                                                    "Content-Length"}));
      EXPECT_EQ(header(r, "Content-Length"), "1000");
      EXPECT_EQ(r.body, data);
    }
    // These three headers must hold the same values whatever the status.
    EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "*");
    EXPECT_EQ(header(r, "Content-Type"), "text/html");
    EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");
  }
}

TEST(RangeResponse, EmptyResourceIsWholeWithZeroLength) {
  // An empty body has no byte 0, so even bytes=0- falls back to a whole 200 answer with
  // Content-Length 0.
  auto r = range_response("text/plain", "", "bytes=0-");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(header(r, "Content-Length"), "0");
}

// dir_ is declared before path_, so the temporary folder exists when path_ is built from
// dir_.path(); reordering these members would break that.
class FileRange : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(path_, std::ios::binary) << data_; }
  // Each call opens a fresh descriptor, so every serve_file_range call in a loop starts from its
  // own handle; value() throws if the open failed.
  base::Fd open() const { return std::move(base::open_for_reading(path_)).value(); }
  std::string data_ = thousand_bytes();
  test_support::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data";
};

// Wherever the file route answers, it answers exactly what the in-memory route gives.
TEST_F(FileRange, MatchesInMemoryAnswerOrDeclines) {
  // bytes=0-- appears only here; for each header in this list, the file answer must match the
  // in-memory one on status, the order of header names, each header value and the body.
  const std::vector<std::string> answered = {"bytes=0-99",    "bytes=900-", "bytes=900-5000", "bytes=-100",
                                             "bytes=-5000",   "bytes=10",   "bytes=+5-+9",    "bytes=5-x",
                                             "bytes=0-1,5-6", "bytes=0--"};
  for (const auto& range : answered) {
    SCOPED_TRACE(range);
    auto from_file = serve_file_range(path_.string(), "application/pdf", range);
    ASSERT_TRUE(from_file.has_value());
    auto in_memory = range_response("application/pdf", data_, range);
    EXPECT_EQ(from_file->status, in_memory.status);
    EXPECT_EQ(names(*from_file), names(in_memory));
    for (const auto& h : in_memory.headers) EXPECT_EQ(header(*from_file, h.name), h.value);
    EXPECT_EQ(from_file->body, in_memory.body);
  }
  // Declined here even where range_response answers, for example bytes=abc-10, which gives 206 for
  // bytes 0 to 10 in memory; the file route returns nothing rather than a lenient reading or a
  // whole-body 200.
  for (const std::string range : {"bytes=abc-10", "bytes=-", "bytes=-0", "bytes=2000-", "bytes=", "bytes=+-5",
                                  "bytes=--5", "items=0-1", "bytes=50-10"}) {
    SCOPED_TRACE(range);
    EXPECT_FALSE(serve_file_range(path_.string(), "application/pdf", range).has_value());
  }
}

TEST_F(FileRange, DeclinesMissingFileAndEmptyFile) {
  EXPECT_FALSE(serve_file_range(path_.string() + ".missing", "application/pdf", "bytes=0-1").has_value());
  // Opening with trunc and writing nothing empties the file that SetUp wrote, so the next call
  // sees a length of 0.
  std::ofstream(path_, std::ios::binary | std::ios::trunc);
  EXPECT_FALSE(serve_file_range(path_.string(), "application/pdf", "bytes=0-").has_value());
}

// A resource stored inside a larger file: the slice route answers as the in-memory route
// does over the resource alone, and reads nothing outside it.
TEST_F(FileRange, SliceOfALargerFileMatchesTheResourceAlone) {
  // 37 bytes of '<' before the resource and 23 bytes of '>' after it, so a read that ignored the
  // offset or the length would pull one of these bytes into the body.
  const std::string before(37, '<'), after(23, '>');
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << before << data_ << after;
  for (const std::string range :
       {"bytes=0-99", "bytes=900-", "bytes=900-5000", "bytes=-100", "bytes=-5000", "bytes=10", "bytes=+5-+9"}) {
    SCOPED_TRACE(range);
    // The file is 37 + 1000 + 23 = 1060 bytes long; for bytes=-100, the slice route must read file
    // bytes 937 to 1036, which are the resource's bytes 900 to 999.
    auto from_file = serve_file_range(open(), before.size(), data_.size(), "audio/mpeg", range);
    ASSERT_TRUE(from_file.has_value());
    auto in_memory = range_response("audio/mpeg", data_, range);
    EXPECT_EQ(from_file->status, in_memory.status);
    EXPECT_EQ(names(*from_file), names(in_memory));
    for (const auto& h : in_memory.headers) EXPECT_EQ(header(*from_file, h.name), h.value);
    EXPECT_EQ(from_file->body, in_memory.body);
  }
  // With a length of 1000, bytes=1000- starts past the end of the slice, so it is declined even
  // though more bytes of the file follow.
  for (const std::string range : {"bytes=1000-", "bytes=-", "bytes=abc-10", "items=0-1"}) {
    SCOPED_TRACE(range);
    EXPECT_FALSE(serve_file_range(open(), before.size(), data_.size(), "audio/mpeg", range).has_value());
  }
  // The file ends before the slice does: declined, never a short answer.
  EXPECT_FALSE(
      serve_file_range(open(), before.size() + after.size() + 1, data_.size(), "audio/mpeg", "bytes=-10").has_value());
}

}  // namespace
}  // namespace app
