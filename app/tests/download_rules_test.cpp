// The rules of book downloads that need no server: names and keys, the Tee, progress
// throttling, the redirect policy and the pruning of the books folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/tests/app_fixture.h"
#include "app/downloads/download_name.h"
#include "app/downloads/progress.h"
#include "app/downloads/prune_caches.h"
#include "app/downloads/redirect_policy.h"
#include "base/sha256.h"
#include "app/downloads/tee.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using testing::read_file;

// download_key takes the supplied value only when it is exactly 16 hex digits, and lowercases it.
// A missing value, 15 digits, or a 'g' among them all fall back to the SHA-256 hex of the URL.
TEST(DownloadName, KeyIsWellFormedShaOrUrlHash) {
  const std::string url = "https://h/x.epub";
  EXPECT_EQ(download_key(url, "0123456789ABCDEF"), "0123456789abcdef");
  EXPECT_EQ(download_key(url, std::nullopt), base::sha256_hex(url));
  EXPECT_EQ(download_key(url, "0123456789abcde"), base::sha256_hex(url));   // 15 digits
  EXPECT_EQ(download_key(url, "0123456789abcdeg"), base::sha256_hex(url));  // not hex
  // Pins sha256_hex to a fixed digest, so the fallback rows above compare against a checked hash.
  EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every name is "<stem>-<first 16 key chars>.epub", so the 20-character key becomes
// "0123456789abcdef". Trailing "/file" segments are skipped to reach the real name, and escapes
// are decoded. Spaces and non-letters are dropped, falling back to "book" when nothing is left. A
// host-only URL uses the host. Lowercase ".epub" endings are stripped ("a.epub.epub" gives "a").
// The stem is cut to 40 characters.
TEST(DownloadName, StoredFileNameTable) {
  const std::string key = "0123456789abcdef0123";
  struct Case {
    std::string url;
    std::string name;
  };
  const Case cases[] = {
      {"https://h/x/book.epub/file", "book-0123456789abcdef.epub"},
      {"https://h/x/book.epub/file/file", "book-0123456789abcdef.epub"},
      {"https://h/x/book.epub/file//", "file-0123456789abcdef.epub"},  // "/" is dropped after "/file"
      {"https://h/My%20Book.epub", "MyBook-0123456789abcdef.epub"},
      {"https://h/books/42/file", "42-0123456789abcdef.epub"},
      {"https://example.com/", "example.com-0123456789abcdef.epub"},
      {"https://h/%E2%98%83.epub", "book-0123456789abcdef.epub"},           // a snowman is no letter
      {"https://h/%ED%95%9C%EA%B8%80.epub", "한글-0123456789abcdef.epub"},  // Hangul letters stay
      {"https://h/a.epub.epub", "a-0123456789abcdef.epub"},
      {"https://h/a_b-c.d.EPUB", "a_b-c.d.EPUB-0123456789abcdef.epub"},  // ".epub" is case-sensitive
      {"https://h/%FF%2F..", "..-0123456789abcdef.epub"},                // invalid UTF-8 and "/" dropped
      {"https://h/" + std::string(50, 'a'), std::string(40, 'a') + "-0123456789abcdef.epub"},
  };
  // The URL is streamed into each failure so the broken row is named.
  for (const auto& c : cases) EXPECT_EQ(stored_file_name(c.url, key), c.name) << c.url;
  // Only the final extension changes, to ".part", in the same folder.
  EXPECT_EQ(download_part_path("/b/x-0123.epub"), fs::path("/b/x-0123.part"));
}

// Each write is both hashed and stored, and the callback gets the running total after every write:
// 3, then 3 + 20000 = 20003, then 20004. finish returns the hex SHA-256 of everything written.
TEST(Tee, StoresHashesCountsAndReports) {
  const test_support::TempDir dir;
  const fs::path part = dir.path() / "a.part";
  std::vector<std::uint64_t> reports;
  auto tee = Tee::create(part, 100000, [&](std::uint64_t n) { reports.push_back(n); });
  ASSERT_TRUE(tee.ok()) << tee.error();
  std::string big(20000, 'b');  // larger than the buffer: goes straight to the file
  ASSERT_TRUE(tee->write("abc").ok());
  ASSERT_TRUE(tee->write(big).ok());
  ASSERT_TRUE(tee->write("z").ok());
  auto hash = tee->finish();
  ASSERT_TRUE(hash.ok()) << hash.error();
  const std::string all = "abc" + big + "z";
  EXPECT_EQ(*hash, base::sha256_hex(all));
  EXPECT_EQ(read_file(part), all);
  EXPECT_EQ(reports, (std::vector<std::uint64_t>{3, 20003, 20004}));
}

// With a limit of 10, two 5-byte writes reach 10 exactly and pass. The next byte is refused with
// kTooLargeText and not counted, so written() stays 10. The accepted bytes can still be finished
// and kept.
TEST(Tee, LimitAllowsExactlyItsSizeAndRefusesOneByteMore) {
  const test_support::TempDir dir;
  const fs::path part = dir.path() / "a.part";
  auto tee = Tee::create(part, 10, {});
  ASSERT_TRUE(tee.ok());
  ASSERT_TRUE(tee->write("12345").ok());
  ASSERT_TRUE(tee->write("67890").ok());
  auto over = tee->write("x");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), kTooLargeText);
  EXPECT_EQ(tee->written(), 10u);
  EXPECT_TRUE(tee->finish().ok());
  EXPECT_EQ(read_file(part), "1234567890");
}

// The failure carries the system error number in the "(os error N)" form, here 2 for the missing
// folder.
TEST(Tee, CreateFailsWithSystemText) {
  auto tee = Tee::create("/nonexistent-dir/a.part", 10, {});
  ASSERT_FALSE(tee.ok());
  EXPECT_NE(tee.error().find("(os error 2)"), std::string::npos) << tee.error();
}

// The first report goes out at once. Later ones less than 100 ms after the last one sent are
// dropped: 50 and 99 ms are dropped, 100 ms is sent, 150 ms is dropped. A report reaching the
// declared total of 1000 is sent even 10 ms after the previous one.
TEST(ProgressThrottle, FirstAlwaysThenAtMostOnePer100msAndCompletionAlways) {
  using namespace std::chrono_literals;
  std::vector<base::Json> sent;
  ProgressThrottle p(1000, [&](const base::Json& j) { sent.push_back(j); });
  const auto t0 = ProgressThrottle::Clock::now();
  p.report_progress(10, t0);            // first: sent
  p.report_progress(20, t0 + 50ms);     // too soon
  p.report_progress(30, t0 + 99ms);     // too soon
  p.report_progress(40, t0 + 100ms);    // 100 ms after the last sent one
  p.report_progress(50, t0 + 150ms);    // too soon
  p.report_progress(1000, t0 + 160ms);  // completes the declared total
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(base::to_json_text(sent[0]), R"({"done":10,"phase":"download","total":1000})");
  EXPECT_EQ(sent[1]["done"], 40);
  EXPECT_EQ(sent[2]["done"], 1000);

  std::vector<base::Json> unknown;
  // With no declared total, "total" is null and no report counts as completion, so the one 1 ms
  // later is dropped.
  ProgressThrottle q(std::nullopt, [&](const base::Json& j) { unknown.push_back(j); });
  q.report_progress(5, t0);
  q.report_progress(6, t0 + 1ms);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(base::to_json_text(unknown[0]), R"({"done":5,"phase":"download","total":null})");
  EXPECT_EQ(base::to_json_text(download_finished()), R"({"finished":true,"phase":"download"})");
  EXPECT_EQ(base::to_json_text(open_phase()), R"({"phase":"open"})");
}

// Only the host of the first address is compared with the next URL's host, and the port is
// ignored. So http to https on the same host is followed, https to http is refused, and a
// host-less URL is refused. Five earlier addresses are allowed; six give too_many.
TEST(RedirectPolicy, Table) {
  const std::string too_many = "리다이렉트가 너무 많다";
  const std::string other_host = "다른 호스트로의 리다이렉트는 따르지 않는다";
  struct Case {
    std::vector<std::string> previous;
    std::string next;
    std::string refusal;  // empty: followed
  };
  const std::vector<std::string> five(5, "http://h/a");
  const std::vector<std::string> six(6, "http://h/a");
  const Case cases[] = {
      {{}, "http://elsewhere/", ""},
      {{"http://h/a"}, "https://h/b", ""},
      {{"http://h/a"}, "http://h:8080/b", ""},  // the port is not part of the host
      {{"https://h/a"}, "https://h/b", ""},
      {{"https://h/a"}, "http://h/b", other_host},
      {{"http://h/a"}, "http://g/b", other_host},
      {{"https://h/a", "https://h/b"}, "https://g/c", other_host},  // the first address decides
      {{"https://h/a"}, "mailto:x@h", other_host},                  // no host
      {five, "http://h/b", ""},
      {six, "http://h/b", too_many},
  };
  for (const auto& c : cases) {
    // RedirectAttempt holds the candidate URL first, then the addresses already visited.
    auto s = redirect_policy(RedirectAttempt{c.next, c.previous});
    if (c.refusal.empty()) {
      EXPECT_TRUE(s.ok()) << c.next << ": " << s.error();
    } else {
      ASSERT_FALSE(s.ok()) << c.next;
      EXPECT_EQ(s.error(), c.refusal) << c.next;
    }
  }
}

// A sparse file of `size` bytes modified `age` seconds ago.
void make_file(const fs::path& p, std::uintmax_t size, int age) {
  { std::ofstream(p, std::ios::binary); }
  fs::resize_file(p, size);
  // The age sets the newest-first order that prune_caches relies on.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

// Books and .part files are kept newest first while the running size stays within 2 GiB. new plus
// mid is 2 GiB - 1; old's 2 bytes would make 2 GiB + 1. From there every older file goes, even
// older.epub, whose single byte would have fitted. The stored and open books are kept regardless
// of age. Deleted books lose .meta.json and .cover but keep .annots.json.
TEST(PruneCaches, KeepsNewestTwoGibAndSparesKeptOpenAndAnnotations) {
  const test_support::TempDir dir;
  const fs::path& b = dir.path();
  const std::uintmax_t gib = 1ull << 30;
  make_file(b / "new.epub", gib, 10);
  make_file(b / "mid.epub", gib - 1, 20);  // the sum reaches 2 GiB - 1: stays
  make_file(b / "old.epub", 2, 30);        // crosses the limit: deleted
  make_file(b / "older.epub", 1, 40);
  make_file(b / "open.epub", 1, 50);    // the book being read
  make_file(b / "stored.epub", 1, 60);  // the book just downloaded, older on disk
  make_file(b / "stale.part", 1, 70);   // partial files count like books
  for (const char* book : {"old.epub", "older.epub", "open.epub"}) {
    for (const char* suffix : {".meta.json", ".cover", ".annots.json"}) {
      make_file(b / (std::string(book) + suffix), 100, 0);
    }
  }
  // The open path has a "." component and still protects open.epub, so the match is not on the raw
  // text.
  prune_caches(b, b / "stored.epub", (b / "." / "open.epub").string());

  for (const char* kept : {"new.epub", "mid.epub", "open.epub", "stored.epub", "open.epub.meta.json",
                           "open.epub.cover", "old.epub.annots.json", "older.epub.annots.json"}) {
    EXPECT_TRUE(fs::exists(b / kept)) << kept;
  }
  for (const char* gone : {"old.epub", "older.epub", "stale.part", "old.epub.meta.json", "old.epub.cover",
                           "older.epub.meta.json", "older.epub.cover"}) {
    EXPECT_FALSE(fs::exists(b / gone)) << gone;
  }
}

// A books folder that does not exist is no error and no exception.
TEST(PruneCaches, MissingFolderIsNoFailure) {
  const test_support::TempDir dir;
  const fs::path missing = dir.path() / "missing";
  EXPECT_NO_THROW(prune_caches(missing, missing / "a.epub", std::nullopt));
  EXPECT_FALSE(fs::exists(missing));  // nothing is created in its place
}

}  // namespace
}  // namespace app
