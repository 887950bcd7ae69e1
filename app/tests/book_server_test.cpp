/*
 * Drives the application's "epub" scheme through the headless shell and checks each answer's
 * status, header names and order, and body. A request passes the origin check and the
 * process-token prefix, then has its route resolved to the manifest, positions, covers or a
 * resource of the book in the open-book slot, with byte ranges served from memory or from the book
 * file. Books are put in the slot by the library open command or, for PDFs, by swap_in. Further
 * tests cover opening a book while a slow read runs, replacing a book file under a located entry,
 * and a range too large to hold.
 */
#include "app/library/book_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "app/tests/app_fixture.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/publication/resource.h"
#include "app/library/open_book.h"
#include "app/library/range_response.h"
#include "base/log.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::header;
using testing::header_names;
using Headers = std::vector<std::string>;

// Scheme and host are compared case-sensitively, and a trailing slash is refused. The local host
// over plain HTTP is accepted only with a port (even an empty one), while the application hosts
// are accepted only without a port.
TEST(OriginRule, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"epub://localhost", true},
      {"http://epub.localhost", true},
      {"app://localhost", true},
      {"http://app.localhost", true},
      {"http://localhost:1420", true},
      {"http://127.0.0.1:9", true},
      {"http://[::1]:80", true},
      {"http://localhost:", true},
      {"null", false},
      {"", false},
      {"https://localhost:1420", false},
      {"http://localhost", false},
      {"EPUB://localhost", false},
      {"epub://localhost/", false},
      {"http://app.localhost:80", false},
      {"http://evil.example", false},
      {"http://localhost.evil:1", false},
  };
  // The origin is streamed into the failure message to name the failing row.
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(is_origin_allowed(origin), allowed) << origin;
}

class BookServer : public AppTest {
 protected:
  // Opens a copy of the fixture EPUB stored in the books folder.
  fs::path open_fixture_epub() {
    // The book is written into the books folder and opened by file name, as the library does.
    fs::path path = books_ / "fixture.epub";
    testing::write_file(path, testing::fixture_epub());
    auto url = app_->invoke("library_open", {{"file", "fixture.epub"}});
    EXPECT_TRUE(url.ok()) << url.error();
    return path;
  }
  fs::path open_pdf(const std::string& bytes) {
    fs::path path = books_ / "doc.pdf";
    testing::write_file(path, bytes);
    // The PDF is opened with open_any and swapped into the slot directly, without the library
    // command.
    auto book = vizavev::formats::open_any(path.native());
    EXPECT_TRUE(book.ok()) << book.error();
    swap_in(slot(), std::move(book).value());
    return path;
  }
};

TEST_F(BookServer, OriginRefusalsAndEcho) {
  open_fixture_epub();
  // Each refused origin gets a 403 with no headers or body and a warning naming it. A fresh
  // capture per case keeps earlier warnings out.
  for (const char* refused : {"null", "", "https://localhost:1420", "http://localhost"}) {
    base::log::Capture log;
    auto r = fetch("manifest.json", {{"Origin", refused}});
    EXPECT_EQ(r.status, 403) << refused;
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib",
                             std::string("[epub protocol] 허용되지 않은 오리진의 요청 거부: ") + refused));
  }
  auto plain = fetch("manifest.json");
  EXPECT_EQ(plain.status, 200);
  // Without an Origin header, no allow-origin header is sent back.
  EXPECT_FALSE(header(plain, "Access-Control-Allow-Origin"));

  // The header name is lower-case here, so the Origin lookup ignores case.
  auto dev = fetch("manifest.json", {{"origin", "http://localhost:1420"}});
  EXPECT_EQ(dev.status, 200);
  EXPECT_EQ(header(dev, "Access-Control-Allow-Origin"), "http://localhost:1420");
  // An origin with a byte outside visible ASCII counts as no origin at all.
  auto odd = fetch("manifest.json", {{"Origin", "http://evil\x01"}});
  EXPECT_EQ(odd.status, 200);
  EXPECT_FALSE(header(odd, "Access-Control-Allow-Origin"));
}

TEST_F(BookServer, TokenPrefix) {
  open_fixture_epub();
  shell::SchemeRequest bare;
  // The token alone, with no route after it, is a 404 with nothing in it.
  bare.uri = "epub://localhost/" + process_token();
  auto r = app_->request(bare);
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.headers.empty());
  EXPECT_TRUE(r.body.empty());

  // A token of the right shape that is not this process's token is refused alike.
  bare.uri = "epub://localhost/0123456789abcdef0123456789abcdef/manifest.json";
  EXPECT_EQ(app_->request(bare).status, 404);

  // Empty segments before the token are skipped, and the query and fragment are no part of the
  // route.
  bare.uri = "epub://localhost///" + process_token() + "/manifest.json";
  EXPECT_EQ(app_->request(bare).status, 200);
  bare.uri = book_base_url() + "manifest.json?x=1#frag";
  EXPECT_EQ(app_->request(bare).status, 200);
}

TEST_F(BookServer, PreflightWithoutBook) {
  // A preflight is answered 204 even with no book open. Without an Origin, the allow-origin header
  // is present but empty.
  auto r = fetch("anything", {}, "OPTIONS");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(header_names(r), (Headers{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                      "Access-Control-Allow-Headers", "Access-Control-Max-Age"}));
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(header(r, "Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
  EXPECT_EQ(header(r, "Access-Control-Allow-Headers"), "Range, Content-Type");
  EXPECT_EQ(header(r, "Access-Control-Max-Age"), "86400");
  // With an allowed origin, the preflight sends that origin back.
  EXPECT_EQ(header(fetch("x", {{"Origin", "app://localhost"}}, "OPTIONS"), "Access-Control-Allow-Origin"),
            "app://localhost");
}

TEST_F(BookServer, CoversWithoutOpenBook) {
  auto none = fetch("manifest.json");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "no book open");
  EXPECT_EQ(header_names(none), (Headers{"Access-Control-Expose-Headers", "Content-Type"}));

  using namespace std::string_literals;
  // Covers are files named after the book plus ".cover" in the books folder. The plain file "x" is
  // there for the refused routes to leave alone.
  testing::write_file(books_ / "x.epub.cover", "<svg/>");
  testing::write_file(books_ / "My Book.epub.cover", "\x89PNG....");
  testing::write_file(books_ / "w1.epub.cover", "RIFF\0\0\0\0WEBP"s);
  testing::write_file(books_ / "w2.epub.cover", "RIFF\0\0\0\0WEBPV"s);
  testing::write_file(books_ / "x", "must survive");
  struct Case {
    std::string route;
    int status;
    std::string type, body;
  };
  // The type comes from the cover's bytes: the RIFF/WEBP tag alone gives octet-stream, and one
  // more byte gives image/webp. Escapes are decoded before the name is checked, so an escaped
  // slash, an escaped NUL or a name already ending in ".cover" is refused with 400.
  const Case cases[] = {
      {"~cover/x.epub", 200, "image/svg+xml", "<svg/>"},
      {"~cover/My%20Book.epub", 200, "image/png", "\x89PNG...."},
      {"~cover/w1.epub", 200, "application/octet-stream", "RIFF\0\0\0\0WEBP"s},
      {"~cover/w2.epub", 200, "image/webp", "RIFF\0\0\0\0WEBPV"s},
      {"~cover/a%2Fb.epub", 400, "text/plain", "bad name"},
      {"~cover/x%00.epub", 400, "text/plain", "bad name"},
      {"~cover/x.epub.cover", 400, "text/plain", "bad name"},
      {"~cover/none.epub", 404, "text/plain", "no cover"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    auto r = fetch(c.route, {{"Origin", "epub://localhost"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // Every cover answer, errors included, carries the same three headers in this order.
    EXPECT_EQ(header_names(r),
              (Headers{"Access-Control-Expose-Headers", "Content-Type", "Access-Control-Allow-Origin"}));
    EXPECT_EQ(header(r, "Content-Type"), c.type);
  }
}

TEST_F(BookServer, ManifestPositionsAndBookKey) {
  fs::path path = open_fixture_epub();
  auto r = fetch("manifest.json", {{"Origin", "app://localhost"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(header_names(r),
            (Headers{"Access-Control-Expose-Headers", "Content-Type", "Access-Control-Allow-Origin", "x-book-key"}));
  EXPECT_EQ(header(r, "Content-Type"), "application/webpub+json");
  {
    std::lock_guard lock(slot().mu);
    // The slot's mutex guards the book the server reads.
    EXPECT_EQ(r.body, slot().book->manifest);
  }
  const std::string key = *header(r, "x-book-key");
  // The same key comes back while the file is unchanged.
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(header(fetch("manifest.json"), "x-book-key"), key);  // unchanged file, same key

  // Setting the times to a fixed past moment changes the file's version, and the key changes with
  // it although the path is the same.
  struct utimbuf times {
    1000000000, 1000000000
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
  EXPECT_NE(header(fetch("manifest.json"), "x-book-key"), key);

  auto positions = fetch("positions.json");
  EXPECT_EQ(positions.status, 200);
  EXPECT_EQ(header(positions, "Content-Type"), "application/vnd.readium.position-list+json");
  EXPECT_NE(positions.body.find("\"total\""), std::string::npos);

  // Routes are case-sensitive: a differently cased name is a 404 with an explanatory body.
  auto other = fetch("Manifest.json");
  EXPECT_EQ(other.status, 404);
  EXPECT_FALSE(other.body.empty());
}

TEST_F(BookServer, ChapterWholeAndRanged) {
  open_fixture_epub();
  auto whole = fetch("OEBPS/ch1.xhtml");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Type"), "application/xhtml+xml");
  EXPECT_EQ(header(whole, "Content-Length"), std::to_string(whole.body.size()));
  // Shown on its own, say in a frame sent to it, the book's document runs no script.
  EXPECT_EQ(header(whole, "Content-Security-Policy"), "sandbox");
  ASSERT_GE(whole.body.size(), 100u);

  // The Origin and Range headers together show the full ranged header order, with the allow-origin
  // and sandbox policy last.
  auto part = fetch("OEBPS/ch1.xhtml", {{"Origin", "http://localhost:1420"}, {"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(header_names(part),
            (Headers{"Access-Control-Expose-Headers", "Content-Type", "Accept-Ranges", "Content-Range",
                     "Content-Length", "Access-Control-Allow-Origin", "Content-Security-Policy"}));
  EXPECT_EQ(header(part, "Content-Range"), "bytes 0-99/" + std::to_string(whole.body.size()));
  EXPECT_EQ(part.body, whole.body.substr(0, 100));

  // The whole entry is served.
  auto bad_range = fetch("OEBPS/ch1.xhtml", {{"Range", "bytes=\x80-1"}});
  EXPECT_EQ(bad_range.status, 200);  // a range with non-ASCII bytes counts as absent

  // The escape is decoded to the same chapter name, and the query is ignored.
  auto encoded = fetch("OEBPS/ch%31.xhtml?q=1");
  EXPECT_EQ(encoded.status, 200);
  EXPECT_EQ(encoded.body, whole.body);
}

// Routes as the page writes them: the query and fragment are no part of the path, dot
// segments are resolved as the web view resolves them, and escapes reach the reader raw.
TEST_F(BookServer, RoutesTakeTheUrisPath) {
  open_fixture_epub();
  const std::string chapter = fetch("OEBPS/ch1.xhtml").body;
  ASSERT_FALSE(chapter.empty());
  // Escaped '#' and '?' stay in the path and miss. Dot segments that climb above the root, or that
  // leave only the folder, are 404.
  const struct {
    std::string route;
    int status;
  } cases[] = {
      {"OEBPS/ch1.xhtml#p3", 200},          {"OEBPS/ch1.xhtml?a=1&b=..%2F#p3", 200},
      {"OEBPS/text/../ch1.xhtml", 200},     {"OEBPS/./ch1.xhtml", 200},
      {"OEBPS/text/%2E%2e/ch1.xhtml", 200}, {"OEBPS%2Fch1.xhtml", 200},
      {"OEBPS/ch1.xhtml%23p3", 404},        {"OEBPS/ch1.xhtml%3Fq", 404},
      {"../OEBPS/ch1.xhtml", 404},          {"OEBPS/../../OEBPS/ch1.xhtml", 404},
      {"OEBPS/ch1.xhtml/..", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const auto r = fetch(c.route);
    EXPECT_EQ(r.status, c.status);
    // Bodies are compared only for the routes that resolve.
    if (c.status == 200) {
      EXPECT_EQ(r.body, chapter);
    }
  }
  // Fixed routes also ignore the fragment and the query.
  EXPECT_EQ(fetch("manifest.json#top").status, 200);
  EXPECT_EQ(header(fetch("manifest.json?x=1"), "Content-Type"), "application/webpub+json");
}

TEST_F(BookServer, MissingResourceAnswersReaderTextWithoutEvent) {
  open_fixture_epub();
  // The capture is taken before the fetch, so the warning is caught while no event reaches the
  // user.
  base::log::Capture log;
  auto r = fetch("OEBPS/missing.xhtml", {{"Origin", "app://localhost"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(header(r, "Content-Type"), "text/plain");
  EXPECT_FALSE(r.body.empty());
  EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib", "[epub protocol] OEBPS/missing.xhtml 실패: "));
  EXPECT_TRUE(app_->events().empty());  // no user sentence for a missing entry
}

TEST_F(BookServer, PlainPdfRangesComeFromTheFile) {
  const std::string bytes = testing::fixture_pdf(5000);
  open_pdf(bytes);
  // A plain PDF's range is read from the file and carries the same header order as a chapter,
  // policy included.
  auto first = fetch("doc.pdf", {{"Range", "bytes=0-1023"}, {"Origin", "app://localhost"}});
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body, bytes.substr(0, 1024));
  EXPECT_EQ(header(first, "Content-Type"), "application/pdf");
  EXPECT_EQ(header_names(first),
            (Headers{"Access-Control-Expose-Headers", "Content-Type", "Accept-Ranges", "Content-Range",
                     "Content-Length", "Access-Control-Allow-Origin", "Content-Security-Policy"}));

  // Declined by the file route, answered from the whole file alike.
  auto fallback = fetch("doc.pdf", {{"Range", "bytes=abc-10"}});
  // The expected Content-Range shows eleven bytes from 0 to 10 of the 5,000.
  EXPECT_EQ(fallback.status, 206);
  EXPECT_EQ(header(fallback, "Content-Range"), "bytes 0-10/5000");
  EXPECT_EQ(fallback.body, bytes.substr(0, 11));

  // Covers a suffix range, an open end, a plain span and a multi-range. Each answer must equal
  // range_response over the whole bytes, plus the one policy header.
  for (const std::string range : {"bytes=-100", "bytes=4990-", "bytes=100-199", "bytes=0-1,5-6"}) {
    auto served = fetch("doc.pdf", {{"Range", range}});
    auto expected = range_response("application/pdf", bytes, range);
    EXPECT_EQ(served.status, expected.status) << range;
    EXPECT_EQ(served.headers.size(), expected.headers.size() + 1) << range;  // and the policy
    EXPECT_EQ(served.body, expected.body) << range;
  }
  EXPECT_EQ(fetch("doc.pdf").body, bytes);
}

TEST_F(BookServer, OpeningABookDoesNotWaitForAReadInProgress) {
  // A resource that takes a while to inflate: 256 MiB, mostly zeros. Each MiB opens with
  // 20 KiB of noise, so it expands about fifty times and is no compression bomb, which the
  // reader refuses before inflating.
  std::string heavy(256 << 20, '\0');
  // A fixed seed keeps the noise, and so the archive, the same on every run.
  std::mt19937 noise(7);
  for (size_t mib = 0; mib < heavy.size(); mib += 1 << 20) {
    for (size_t i = 0; i < (20 << 10); ++i) heavy[mib + i] = static_cast<char>(noise());
  }
  testing::write_file(books_ / "heavy.epub", testing::fixture_epub("Heavy", {{"zeros.bin", heavy}}));
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "heavy.epub"}}).ok());
  // Set only once the slow one-byte read of the heavy entry has returned.
  std::atomic<bool> read{false};
  std::thread reader([&] {
    EXPECT_EQ(fetch("zeros.bin", {{"Range", "bytes=0-0"}}).status, 206);  // the book it began with
    read = true;
  });
  // Gives the reader time to begin inflating before the second book opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  open_fixture_epub();
  // The open returned while the read was still inflating, so it did not wait on the read.
  EXPECT_FALSE(read) << "the other book opened only after the read";
  reader.join();
  // Once the fixture book is open, the heavy entry is no longer found.
  EXPECT_EQ(fetch("zeros.bin").status, 404);
}

// A range of a stored entry comes from the file its ZIP directory was read from. A book
// replaced after its directory was read is never served at the old offsets: a slice
// already located reads the file it was located in, and the next request finds the new
// file's entry.
TEST_F(BookServer, StoredEntryRangesComeFromTheFileTheirDirectoryWasReadFrom) {
  // Both entries are stored uncompressed. The padding before the media shifts its offset by the
  // padding's length.
  auto book_with_media = [](const std::string& padding, const std::string& media) {
    test_support::ZipWriter zip;
    for (const auto& [name, data] : testing::fixture_epub_entries()) {
      zip.add(name, data, name == "mimetype" ? test_support::ZipWriter::kStored : test_support::ZipWriter::kDeflate);
    }
    zip.add("pad.bin", padding, test_support::ZipWriter::kStored);
    zip.add("media/clip.mp3", media, test_support::ZipWriter::kStored);
    return zip.bytes();
  };
  const std::string first(4096, 'a'), second(4096, 'b');
  const fs::path path = books_ / "media.epub";
  testing::write_file(path, book_with_media("", first));
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "media.epub"}}).ok());
  EXPECT_EQ(fetch("media/clip.mp3", {{"Range", "bytes=100-199"}}).body, first.substr(100, 100));

  // The slot's book and the span located in it are held before the file changes.
  auto book = slot().book;
  auto span = vizavev::publication::stored_span(*book, "media/clip.mp3");
  ASSERT_TRUE(span.has_value());
  // Replaced in one step by a book whose entry lies 1,000 bytes further on.
  testing::write_file(books_ / "media.epub.new", book_with_media(std::string(1000, 'p'), second));
  // The rename replaces the path in one step, while a file already open keeps reading the old
  // contents.
  fs::rename(books_ / "media.epub.new", path);

  // The span reads through the file it was located in, so it still returns the first book's bytes.
  auto located = serve_file_range(*span->file, span->offset, span->size, "audio/mpeg", "bytes=100-199");
  ASSERT_TRUE(located.has_value());
  EXPECT_EQ(located->body, first.substr(100, 100));
  // A new request reads the new directory and finds the entry at its new offset.
  auto next = fetch("media/clip.mp3", {{"Range", "bytes=100-199"}});
  EXPECT_EQ(next.status, 206);
  EXPECT_EQ(next.body, second.substr(100, 100));
}

TEST_F(BookServer, RangeTooLargeToHoldAnswers500) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers abort on a failed allocation instead of throwing";
#endif
  fs::path path = open_pdf(testing::fixture_pdf(5000));
  // The file is resized sparsely to 4 TiB. An open-ended range then asks for more than can be
  // held, and the answer is 500 with an empty body.
  fs::resize_file(path, uint64_t{1} << 42);  // sparse: 4 TiB that cannot be held in memory
  auto r = fetch("doc.pdf", {{"Range", "bytes=0-"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.empty());
  // A later request is still answered normally.
  EXPECT_EQ(fetch("manifest.json").status, 200);  // the server goes on
}

}  // namespace
}  // namespace app
