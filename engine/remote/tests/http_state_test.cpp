// The libzip source of a ZIP read over HTTP, against a real server on 127.0.0.1: how the
// input is interpreted, what each request carries, the failures and their texts, the
// tail cache, and servers that redirect, ignore ranges, name headers in lower case,
// stall, trickle or stream without end.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <memory>
#include <string>

#include "engine/remote/str_exception.h"
#include "engine/remote/http_state.h"
#include "test_support/range_server.h"
#include "engine/remote/tests/support/zip_bytes.h"

namespace vro {
namespace {
using testing::QuickLimits;
using testing::Quirk;
using testing::RangeServer;
using testing::ZipBytes;

// Deleter for Source. Freeing the source also ends the HttpState it owns.
struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// A source as the archive makes it: the state belongs to the source once it exists.
Source OpenSource(const std::string& input) {
  auto state = std::make_unique<HttpState>(QuickLimits());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = state->zip_source_from_http_url(input, &error);
  // The release comes only after the call returns. If zip_source_from_http_url throws, the
  // unique_ptr still owns the state and frees it.
  state.release();
  zip_error_fini(&error);
  return Source(source);
}

// Returns "opened" when nothing was thrown; the returned source is dropped and freed at once. Any
// exception other than StrException escapes and fails the test.
std::string OpenFailure(const std::string& input) {
  try {
    OpenSource(input);
  } catch (const StrException& e) {
    return e.what();
  }
  return "opened";
}

// A failed seek is reported by EXPECT, and the read still runs. A read of -1 gives an empty
// string, and a short read trims the result to what arrived.
std::string ReadAt(zip_source_t* source, zip_int64_t offset, int whence, std::size_t length) {
  std::string bytes(length, '\0');
  EXPECT_EQ(zip_source_seek(source, offset, whence), 0);
  const zip_int64_t n = zip_source_read(source, bytes.data(), length);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

// The content of `entry` read by libzip through the source, which the archive takes.
std::string EntryThrough(zip_source_t* source, const std::string& entry) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  // On failure zip_open_from_source leaves the source with the caller, as StrArchive's constructor
  // also assumes, so it is freed here.
  if (zip == nullptr) {
    zip_source_free(source);
    return "<not opened>";
  }
  zip_stat_t stat;
  std::string content;
  // A missing entry returns an empty string. stat.size is the uncompressed length, which zip_fread
  // must deliver in full.
  if (zip_stat(zip, entry.c_str(), 0, &stat) == 0) {
    content.resize(stat.size);
    zip_file_t* file = zip_fopen(zip, entry.c_str(), 0);
    if (file == nullptr || zip_fread(file, content.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
      content = "<not read>";
    }
    if (file != nullptr) zip_fclose(file);
  }
  // Closing the archive frees the source and its HttpState with it.
  zip_close(zip);
  return content;
}

class HttpStateTest : public ::testing::Test {
 protected:
  // NO_PROXY keeps a proxy set in the environment from intercepting 127.0.0.1. curl_global_init
  // has to run before any curl handle exists.
  static void SetUpTestSuite() {
    setenv("NO_PROXY", "127.0.0.1", 1);
    curl_global_init(CURL_GLOBAL_ALL);
  }

  // Each test gets a fresh fixture, so routes served or changed by one test never reach another.
  void SetUp() override {
    chapter_ = testing::SampleText(60000);
    zip_ = ZipBytes({{"mimetype", "application/epub+zip", true},
                     {"OEBPS/chapter.xhtml", chapter_},
                     {"OEBPS/notes.txt", std::string(3000, 'n')}});
    server_.Serve("/book.zip", zip_);
  }

  testing::TempDir dir_;
  std::string chapter_;
  std::string zip_;
  RangeServer server_;
};

TEST_F(HttpStateTest, RefusesInputThatNamesNoReadableZip) {
  // Starts with the local-header signature but is far too short to be a package.
  server_.Serve("/tiny", "PK\x03\x04xyz");
  server_.Serve("/short.zip", zip_, Quirk::kShortParts);
  server_.Serve("/note.txt", "hello, this is a note and no package");
  server_.Serve("/nolength.zip", zip_, Quirk::kNoLength);
  server_.Serve("/no-url.json", R"({"method":"GET"})");
  const std::string missing = server_.Url("/missing.zip");
  const std::string tiny = server_.Url("/tiny");
  const std::string ftp = "ftp://127.0.0.1/book.zip";
  struct Case {
    std::string input;
    std::string message;
  };
  // URL failures are wrapped as "Can not access to -  (...)", with two spaces. Failures of request
  // text, and of a served request document, come bare. A path that exists but cannot be read keeps
  // the OS error and is not taken as request text.
  const Case cases[] = {
      {"", "invalid empty input parameter. "},
      {missing, "Can not access to -  (request fail. status: 404, url: " + missing + ")"},
      {tiny, "Can not access to -  (Can not support this - " + tiny + ")"},
      // The length promises more than the answer holds.
      {server_.Url("/short.zip"), "Can not access to -  (Can not support this - " + server_.Url("/short.zip") + ")"},
      {server_.Url("/note.txt"),
       "send response is not epub file. response: hello, this,url: " + server_.Url("/note.txt")},
      // Only http and https URLs are asked for: a missing relative path is no host name.
      {"books/x.vireo", "Can not access to -  (Can not support this - books/x.vireo)"},
      {ftp, "Can not access to -  (Can not support this - " + ftp + ")"},
      {server_.Url("/nolength.zip"), "Can not access to -  (Can not get content length)"},
      {R"({"url":")" + server_.Url("/nolength.zip") + R"("})", "Can not get content length"},
      {R"({"url":")" + ftp + R"("})", "curl perform fail (Unsupported protocol) - " + ftp},
      {R"({"url":""})", "invalid empty url input parameter"},
      {"{not json", "invalid json format input parameter"},
      {server_.Url("/no-url.json"), "invalid empty url input parameter"},
      // A request file that cannot be read is no shorter request.
      {dir_.str(), "Can not read - " + dir_.str() + ": Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(OpenFailure(c.input), c.message);
  }
}

TEST_F(HttpStateTest, EveryRequestCarriesTheRequestsMethodBodyAndHeaders) {
  struct Case {
    std::string method;
    std::string body;  // JSON text of the body member
    std::string sent;
  };
  const Case cases[] = {
      {"POST", R"("token=a\u0000b")", std::string("token=a\0b", 9)},
      // Without a body the POST is empty, not read from standard input.
      {"POST", R"("")", ""},
      {"PUT", R"("k=v")", "k=v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    server_.ClearLog();
    const std::string request = dir_ / "request.json";
    testing::WriteFile(request, R"({"url":")" + server_.Url("/book.zip") + R"(","method":")" + c.method +
                                    R"(","body":)" + c.body +
                                    R"(,"headers":{"X-Zone":"z","Authorization":"Bearer t"}})");
    const Source source = OpenSource(request);
    ASSERT_EQ(zip_source_open(source.get()), 0);
    // Reading 10 bytes at offset 100 must ask for exactly bytes=100-109.
    EXPECT_EQ(ReadAt(source.get(), 100, SEEK_SET, 10), zip_.substr(100, 10));

    const auto log = server_.Log();
    // The log holds the probe and the read. Every request repeats the method, body and headers,
    // including the probe, whose range is bytes=0-10.
    ASSERT_EQ(log.size(), 2u);  // the probe and one range read
    for (const auto& r : log) {
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.body, c.sent);
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.sent.size()));
      EXPECT_EQ(r.Header("Transfer-Encoding"), "<none>");
      EXPECT_EQ(r.Header("X-Zone"), "z");
      EXPECT_EQ(r.Header("Authorization"), "Bearer t");
      EXPECT_EQ(r.Header("Connection"), "keep-alive");
    }
    EXPECT_EQ(log[0].Header("Range"), "bytes=0-10");
    EXPECT_EQ(log[1].Header("Range"), "bytes=100-109");
    zip_source_close(source.get());
  }
}

TEST_F(HttpStateTest, TakesRequestTextUrlsAndServedRequestsAlike) {
  server_.Serve("/request.json", R"({"url":")" + server_.Url("/book.zip") + R"(","headers":{"X-From":"served"}})");
  server_.Serve("/odd.zip", zip_);
  struct Case {
    std::string input;
    std::size_t opening_requests;
  };
  const Case cases[] = {
      {" \n"
       R"({"url":")" +
           server_.Url("/book.zip") + R"("})",
       1},
      {server_.Url("/book.zip"), 2},
      {"HTTP://127.0.0.1:" + server_.Url("").substr(17) + "/book.zip", 2},
      // The URL is used as given, quotes and braces included.
      {server_.Url("/odd.zip") + R"(?q="}{)", 2},
      // Probe, length, request document, then the ZIP's own probe.
      {server_.Url("/request.json"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    server_.ClearLog();
    ::testing::internal::CaptureStdout();
    Source source = OpenSource(c.input);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(server_.Log().size(), c.opening_requests);
    // release hands the source to EntryThrough, which closes or frees it.
    EXPECT_EQ(EntryThrough(source.release(), "OEBPS/chapter.xhtml"), chapter_);
  }
  // The last case read through the served request document, so its header reached the package
  // requests.
  EXPECT_EQ(server_.Log().back().Header("X-From"), "served");
  server_.ClearLog();
  OpenSource(server_.Url("/odd.zip") + R"(?q="}{)");
  // The query with its quote and braces reaches the server as given, unescaped.
  EXPECT_EQ(server_.Log().back().target, R"(/odd.zip?q="}{)");
}

TEST_F(HttpStateTest, ReadsTheRightBytesFromServersThatDiffer) {
  server_.Serve("/whole.zip", zip_, Quirk::kIgnoreRange);
  server_.Serve("/lower.zip", zip_, Quirk::kLowerCase);
  server_.Redirect("/moved.zip", "/book.zip");
  // The three routes are a server sending the whole file despite Range, one writing header names
  // in lower case, and a redirect. In each case stat must report the true size, and a ranged read
  // must return the right bytes.
  for (const char* path : {"/whole.zip", "/lower.zip", "/moved.zip"}) {
    SCOPED_TRACE(path);
    Source source = OpenSource(server_.Url(path));
    zip_stat_t stat;
    ASSERT_EQ(zip_source_stat(source.get(), &stat), 0);
    EXPECT_EQ(stat.size, zip_.size());
    ASSERT_EQ(zip_source_open(source.get()), 0);
    EXPECT_EQ(ReadAt(source.get(), 200, SEEK_SET, 50), zip_.substr(200, 50));
    zip_source_close(source.get());
    EXPECT_EQ(EntryThrough(source.release(), "OEBPS/notes.txt"), std::string(3000, 'n'));
  }
}

TEST_F(HttpStateTest, SeekOutsideTheFileFailsAndKeepsThePosition) {
  const Source source = OpenSource(server_.Url("/book.zip"));
  zip_source_t* s = source.get();
  ASSERT_EQ(zip_source_open(s), 0);
  ASSERT_EQ(zip_source_seek(s, 100, SEEK_SET), 0);
  const zip_int64_t size = static_cast<zip_int64_t>(zip_.size());
  // Starting at position 100, these targets are -1, size+1, 100-101 = -1 and size+1. All lie
  // outside 0..size.
  const std::pair<zip_int64_t, int> outside[] = {{-1, SEEK_SET},
                                                 {size + 1, SEEK_SET},
                                                 {-101, SEEK_CUR},
                                                 {1, SEEK_END}};
  for (const auto& [offset, whence] : outside) {
    EXPECT_EQ(zip_source_seek(s, offset, whence), -1);
    EXPECT_EQ(zip_error_code_zip(zip_source_error(s)), ZIP_ER_INVAL);
    // A refused seek sets ZIP_ER_INVAL and leaves the position at 100.
    EXPECT_EQ(zip_source_tell(s), 100);
  }
  // Seeking exactly to the end is allowed.
  EXPECT_EQ(zip_source_seek(s, 0, SEEK_END), 0);
  EXPECT_EQ(zip_source_tell(s), size);
  zip_source_close(s);
}

TEST_F(HttpStateTest, TailCacheFetchesTheRestOfTheFileOnce) {
  const Source source = OpenSource(server_.Url("/book.zip"));
  zip_source_t* s = source.get();
  ASSERT_EQ(zip_source_open(s), 0);
  server_.ClearLog();
  const std::size_t size = zip_.size();

  // The last 22 bytes, the minimum size of a ZIP end-of-central-directory record, cost one
  // request. A read at the end costs none.
  EXPECT_EQ(ReadAt(s, -22, SEEK_END, 22), zip_.substr(size - 22));
  // At the end nothing is left, and nothing is asked for.
  EXPECT_EQ(ReadAt(s, 0, SEEK_END, 10), "");
  EXPECT_EQ(server_.Log().size(), 1u);

  // The rest of the file comes in one request; the last 22 bytes are already here.
  const std::size_t at = size - 500;
  // Two rounds cover offsets at..size-1 twice, yet add one request. That request stops at size-23
  // because the last 22 bytes are cached. For a 10000-byte file, at is 9500 and the range is
  // bytes=9500-9977.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ReadAt(s, static_cast<zip_int64_t>(at), SEEK_SET, 60), zip_.substr(at, 60));
    EXPECT_EQ(ReadAt(s, static_cast<zip_int64_t>(at + 100), SEEK_SET, 400), zip_.substr(at + 100, 400));
  }
  const auto log = server_.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Header("Range"), "bytes=" + std::to_string(at) + "-" + std::to_string(size - 23));
  zip_source_close(s);
}

TEST_F(HttpStateTest, StalledServerFailsTheReadInsteadOfHanging) {
  server_.Serve("/stall.zip", zip_, Quirk::kStall);
  const Source source = OpenSource(server_.Url("/stall.zip"));
  ASSERT_EQ(zip_source_open(source.get()), 0);
  char buffer[16];
  ASSERT_EQ(zip_source_seek(source.get(), 100, SEEK_SET), 0);
  // The read returns -1 once the limits' deadline passes, instead of blocking.
  EXPECT_EQ(zip_source_read(source.get(), buffer, sizeof buffer), -1);
  zip_source_close(source.get());
}

TEST_F(HttpStateTest, NeverKeepsMoreThanTheSpanAskedFor) {
  // Larger than the slack a server that ignores Range is allowed.
  const std::string big = ZipBytes({{"a.bin", testing::SampleText(600000), true}});
  server_.Serve("/endless", zip_, Quirk::kEndless);
  server_.Serve("/huge", zip_, Quirk::kHugeLength);
  server_.Serve("/whole-big.zip", big, Quirk::kIgnoreRange);
  for (const char* path : {"/endless", "/huge", "/whole-big.zip"}) {
    SCOPED_TRACE(path);
    server_.ClearLog();
    const std::string url = server_.Url(path);
    // A body that never ends, a header promising a huge length, and a whole 600000-byte file
    // ignoring Range are all cut off. Each fails the open with the same message, once the data
    // exceeds the span asked for.
    EXPECT_EQ(OpenFailure(url), "Can not access to -  (response longer than the range asked for - " + url + ")");
    // What left the server before the client hung up, socket buffers included: nothing
    // like the gigabytes on offer.
    EXPECT_LT(server_.BytesSent(), 16u << 20);
  }

  // A server that starts ignoring Range once the archive is open fails the read.
  server_.Serve("/turns.zip", big);
  const Source source = OpenSource(server_.Url("/turns.zip"));
  ASSERT_EQ(zip_source_open(source.get()), 0);
  EXPECT_EQ(ReadAt(source.get(), 1000, SEEK_SET, 10), big.substr(1000, 10));
  server_.Serve("/turns.zip", big, Quirk::kIgnoreRange);
  char buffer[10];
  ASSERT_EQ(zip_source_seek(source.get(), 5000, SEEK_SET), 0);
  EXPECT_EQ(zip_source_read(source.get(), buffer, sizeof buffer), -1);
  // Once ranges are ignored, a read fails with ZIP_ER_READ and not with wrong bytes.
  EXPECT_EQ(zip_error_code_zip(zip_source_error(source.get())), ZIP_ER_READ);
  zip_source_close(source.get());
}

TEST_F(HttpStateTest, ATrickleFailsAtItsDeadline) {
  server_.Serve("/trickle.zip", zip_, Quirk::kTrickle);
  const std::string url = server_.Url("/trickle.zip");
  EXPECT_EQ(OpenFailure(url), "Can not access to -  (curl perform fail (Timeout was reached) - " + url + ")");

  // Once open: a read fails instead of waiting for the trickle.
  const Source source = OpenSource(server_.Url("/book.zip"));
  ASSERT_EQ(zip_source_open(source.get()), 0);
  // The route changes after opening, so only the later read meets the trickle.
  server_.Serve("/book.zip", zip_, Quirk::kTrickle);
  char buffer[100];
  ASSERT_EQ(zip_source_seek(source.get(), 100, SEEK_SET), 0);
  EXPECT_EQ(zip_source_read(source.get(), buffer, sizeof buffer), -1);
  zip_source_close(source.get());
}

TEST(RequestDeadlineTest, GrowsWithTheSpanAskedFor) {
  HttpLimits limits;
  limits.base = std::chrono::seconds(10);
  limits.rate = 16384;
  using std::chrono::milliseconds;
  // The values fit base plus span / rate seconds. 16384 bytes at 16384 per second adds 1000 ms,
  // and 4 << 20 = 4194304 bytes adds 256000 ms. An 11-byte span adds less than a millisecond and
  // leaves 10000.
  EXPECT_EQ(RequestDeadline(limits, 0), milliseconds(10000));
  EXPECT_EQ(RequestDeadline(limits, 11), milliseconds(10000));
  EXPECT_EQ(RequestDeadline(limits, 16384), milliseconds(11000));
  EXPECT_EQ(RequestDeadline(limits, 4 << 20), milliseconds(10000 + 256000));
  // No span wraps the deadline around.
  EXPECT_GT(RequestDeadline(limits, UINT64_MAX), RequestDeadline(limits, 4 << 20));
}

TEST_F(HttpStateTest, RedirectsAreFollowedWithinTheirCapAndProtocols) {
  RangeServer other;  // another port
  other.Serve("/book.zip", zip_);
  server_.RedirectToUrl("/away.zip", other.Url("/book.zip"));
  // A redirect to another port is followed, and the other server's non-empty log shows it was
  // asked.
  EXPECT_EQ(EntryThrough(OpenSource(server_.Url("/away.zip")).release(), "OEBPS/chapter.xhtml"), chapter_);
  EXPECT_FALSE(other.Log().empty());

  // Ten redirects are followed, not eleven.
  for (int i = 0; i < 11; ++i) server_.Redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
  server_.Redirect("/hop11", "/book.zip");
  // From /hop2 the chain is hop2 through hop11, then /book.zip: ten redirects, which are allowed.
  // From /hop1 it takes eleven, which must fail.
  EXPECT_EQ(EntryThrough(OpenSource(server_.Url("/hop2")).release(), "OEBPS/chapter.xhtml"), chapter_);
  const std::string hop1 = server_.Url("/hop1");
  EXPECT_EQ(OpenFailure(hop1),
            "Can not access to -  (curl perform fail (Number of redirects hit maximum amount) - " + hop1 + ")");

  // Only to http and https.
  server_.RedirectToUrl("/file", "file:///etc/passwd");
  const std::string file = server_.Url("/file");
  EXPECT_EQ(OpenFailure(file), "Can not access to -  (curl perform fail (Unsupported protocol) - " + file + ")");
}

}  // namespace
}  // namespace vro
