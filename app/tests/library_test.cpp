/*
 * Tests the books library. They cover which names count as books and how the books folder is
 * created. They cover the listing, which opens each book once and caches its metadata and cover in
 * sidecars beside it. They cover the marker check that sorts books into plain and engine kinds,
 * with answers cached across runs by file identity. They also cover the library_list and
 * library_remove commands. Listings go through list_entries with the app's own marker state;
 * commands go through app_->invoke on the fixture's books folder.
 */
#include "app/library/library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app/tests/app_fixture.h"
#include "vizavev/formats/open_any.h"
#include "app/library/open_book.h"
#include "base/log.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::AppTest;
using testing::read_file;
using testing::write_file;

// A book name ends in lowercase ".epub" or ".vireo" and has no slash, backslash or NUL. The bare
// extension is enough. Sidecar names and upper-case endings are not book names.
TEST(BookName, Rule) {
  using namespace std::string_literals;
  const std::pair<std::string, bool> cases[] = {
      {"a.epub", true},
      {"a.vireo", true},
      {".epub", true},
      {".vireo", true},
      {"x.epub.meta.json", false},
      {"x.epub.cover", false},
      {"x.epub.part", false},
      {"X.EPUB", false},
      {"a/b.epub", false},
      {"a\\b.epub", false},
      {"epub", false},
      {"x.pdf", false},
      {"x\0.epub"s, false},
      {"", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_book_name(name), valid) << name;
}

// books_dir appends "books" to the resolved data folder and creates the whole chain. A resolver
// error gets a fixed prefix. A regular file in the way fails with os error 20.
TEST(BooksDir, CreatedOnFirstUseAndResolverFailureText) {
  const test_support::TempDir dir;
  const fs::path& root = dir.path();
  auto books = books_dir(base::Result<fs::path>(root / "deep" / "data"));
  ASSERT_TRUE(books.ok());
  EXPECT_EQ(books.value(), root / "deep" / "data" / "books");
  EXPECT_TRUE(fs::is_directory(books.value()));
  EXPECT_TRUE(books_dir(base::Result<fs::path>(root / "deep" / "data")).ok());  // existing is fine

  auto none = books_dir(base::Result<fs::path>(base::err("no HOME")));
  EXPECT_EQ(none.error(), "앱 데이터 폴더를 못 찾음: no HOME");
  write_file(root / "file", "x");
  auto blocked = books_dir(base::Result<fs::path>(root / "file"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();
}

class Library : public AppTest {
 protected:
  // Lists the fixture folder with the app's own marker state, optionally naming the open book's
  // path.
  std::vector<LibraryEntry> scan(const std::optional<std::string>& open = std::nullopt) {
    return list_entries(books_, open, app_state(*app_).markers);
  }
  // Linear lookup by file name; null when the listing has no such row.
  static const LibraryEntry* row(const std::vector<LibraryEntry>& rows, const std::string& file) {
    for (const auto& r : rows)
      if (r.file == file) return &r;
    return nullptr;
  }
};

TEST_F(Library, EmptyFolderListsNothing) {
  EXPECT_TRUE(scan().empty());
  auto answer = app_->invoke("library_list");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), Json::array());
}

// The first scan parses the book and fills the row. Its cover URL percent-encodes the name, dot
// included. It writes .meta.json and .cover without leaving a .part behind.
TEST_F(Library, PlainBookIsOpenedOnceAndCachedInItsSidecar) {
  write_file(books_ / "my book.epub", testing::fixture_epub());
  auto rows = scan();
  ASSERT_EQ(rows.size(), 1u);
  const LibraryEntry& r = rows[0];
  EXPECT_EQ(r.kind, "plain");
  EXPECT_EQ(r.title, "Fixture Book");
  EXPECT_EQ(r.author, "Ann Author");
  EXPECT_EQ(r.identifier, "urn:fixture:1");
  EXPECT_EQ(r.cover, book_base_url() + "~cover/my%20book%2Eepub");
  EXPECT_EQ(r.size, fs::file_size(books_ / "my book.epub"));
  EXPECT_GT(r.opened_at, 0u);
  EXPECT_TRUE(r.readable);
  EXPECT_FALSE(r.current);
  EXPECT_EQ(read_file(books_ / "my book.epub.meta.json"),
            R"({"author":"Ann Author","cover":true,"identifier":"urn:fixture:1","title":"Fixture Book"})");
  EXPECT_EQ(read_file(books_ / "my book.epub.cover").substr(0, 4), "\x89PNG");
  EXPECT_FALSE(fs::exists(books_ / "my book.epub.meta.json.part"));

  // The sidecar is the cache: a book that no longer parses still lists from it.
  write_file(books_ / "my book.epub", "PK garbage");
  // readable stays true, so the row is judged from the sidecar and the garbage is not parsed
  // again.
  auto again = scan();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].title, "Fixture Book");
  EXPECT_TRUE(again[0].readable);
}

// Two scans at once (the page asks twice at start-up) both save the new book's sidecars;
// neither may lose the cover the other wrote.
TEST_F(Library, ConcurrentScansKeepTheCover) {
  // Twenty rounds run four concurrent scans each on a new book. This gives a race between sidecar
  // writers many chances to show. After each round the cover file and "cover":true must both
  // exist.
  for (int round = 0; round < 20; ++round) {
    const std::string name = "b" + std::to_string(round) + ".epub";
    write_file(books_ / name, testing::fixture_epub());
    std::vector<std::thread> scans;
    for (int i = 0; i < 4; ++i) scans.emplace_back([this] { scan(); });
    for (auto& t : scans) t.join();
    ASSERT_TRUE(fs::exists(books_ / (name + ".cover"))) << name;
    EXPECT_EQ(read_file(books_ / (name + ".meta.json")).find("\"cover\":true") != std::string::npos, true) << name;
  }
}

// The sidecar title "Untitled" gives way to the stem "a", and cover false becomes null. dump keeps
// the fields in the row's declared order rather than sorting them.
TEST_F(Library, RowJsonKeepsDeclarationOrder) {
  write_file(books_ / "a.epub", testing::fixture_epub());
  write_file(books_ / "a.epub.meta.json", R"({"author":"","cover":false,"identifier":"i","title":"Untitled"})");
  EXPECT_EQ(to_json(scan()).dump(),
            R"([{"file":"a.epub","kind":"plain","title":"a","author":"","identifier":"i","cover":null,"size":)" +
                std::to_string(fs::file_size(books_ / "a.epub")) + R"(,"openedAt":)" +
                std::to_string(scan()[0].opened_at) + R"(,"readable":true,"current":false}])");
  // The page receives the rows in that order too.
  auto answer = app_->invoke_text("library_list");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), base::to_json_text(to_json(scan())));
  EXPECT_LT(answer.value().find("\"file\""), answer.value().find("\"author\""));
}

// One case per row: an empty sidecar title, a "null" sidecar, and a non-JSON sidecar. Then an
// unparsable book with an old cover and a bare ".epub". Then a directory and a symlink with book
// names, and a non-book file.
TEST_F(Library, TitlesStemsAndBrokenSidecars) {
  write_file(books_ / "a.epub.epub", testing::fixture_epub());
  write_file(books_ / "a.epub.epub.meta.json", R"({"title":""})");
  write_file(books_ / "b.epub.vireo", "");
  write_file(books_ / "b.epub.vireo.meta.json", "null");  // parses: present, book not opened
  write_file(books_ / "c.vireo.epub", testing::fixture_epub("Rebuilt"));
  write_file(books_ / "c.vireo.epub.meta.json", "{not json");
  write_file(books_ / "d.epub", "not a publication");
  write_file(books_ / "d.epub.cover", "\x89PNG");  // a cover from an earlier open still shows
  write_file(books_ / ".epub", "not a publication either");
  fs::create_directory(books_ / "dir.epub");
  fs::create_symlink(books_ / "a.epub.epub", books_ / "link.epub");
  write_file(books_ / "notes.txt", "x");

  base::log::Capture log;
  auto rows = scan();
  // Five rows remain: the directory, the symlink and notes.txt are left out.
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_FALSE(row(rows, "dir.epub"));
  EXPECT_FALSE(row(rows, "link.epub"));

  // Missing titles fall back to the name minus one extension: "a.epub.epub" gives "a" and
  // "b.epub.vireo" gives "b.epub".
  EXPECT_EQ(row(rows, "a.epub.epub")->title, "a");
  EXPECT_EQ(row(rows, "b.epub.vireo")->title, "b.epub");
  EXPECT_EQ(row(rows, "b.epub.vireo")->author, std::nullopt);
  EXPECT_TRUE(row(rows, "b.epub.vireo")->readable);
  // A sidecar that is not JSON is ignored, the book is parsed again, and the sidecar is rewritten
  // with the real title.
  EXPECT_EQ(row(rows, "c.vireo.epub")->title, "Rebuilt");
  EXPECT_NE(read_file(books_ / "c.vireo.epub.meta.json").find("Rebuilt"), std::string::npos);

  // A book that fails to parse lists as unreadable, with the stem title, an empty identifier and
  // its leftover cover. A warning is logged.
  const LibraryEntry* d = row(rows, "d.epub");
  EXPECT_FALSE(d->readable);
  EXPECT_EQ(d->title, "d");
  EXPECT_EQ(d->author, std::nullopt);
  EXPECT_EQ(d->identifier, "");
  EXPECT_EQ(d->cover, book_base_url() + "~cover/d%2Eepub");
  EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib", "서재: d.epub 파싱 실패: "));
  EXPECT_EQ(row(rows, ".epub")->title, "");
}

// Any strict JSON value counts as present. Only string title, author and identifier are taken from
// an object. A later duplicate wins, and a non-string duplicate clears the field. Trailing text,
// trailing commas, bad UTF-8, empty text and missing files are refused.
TEST(MetaSidecar, ReadsStrictJsonMemberByMember) {
  // 127 brackets plus the object make 128 levels, which passes; deep_129 adds one more and is
  // refused.
  const std::string deep_128 = std::string(127, '[') + R"({"title":"deep"})" + std::string(127, ']');
  const std::string deep_129 = "[" + deep_128 + "]";
  const struct {
    std::string text;
    bool present;
    std::optional<std::string> title, author, identifier;
  } cases[] = {
      {R"({"author":null,"cover":false,"identifier":"urn:x","title":"T"})", true, "T", std::nullopt, "urn:x"},
      {R"( {"title":"A\u00e9\ud83d\ude00","author":"","identifier":5} )", true, "A\xC3\xA9\xF0\x9F\x98\x80", "",
       std::nullopt},
      {R"({"title":"first","title":"last"})", true, "last", std::nullopt, std::nullopt},
      {R"({"title":"x","title":1})", true, std::nullopt, std::nullopt, std::nullopt},
      {"null", true, std::nullopt, std::nullopt, std::nullopt},
      {R"(["title","T"])", true, std::nullopt, std::nullopt, std::nullopt},
      {R"({"big":123456789012345678901234567890,"title":"T"})", true, "T", std::nullopt, std::nullopt},
      {deep_128, true, std::nullopt, std::nullopt, std::nullopt},
      {deep_129, false, std::nullopt, std::nullopt, std::nullopt},
      {"\xEF\xBB\xBF{}", false, std::nullopt, std::nullopt, std::nullopt},
      {R"({"title":"T"} x)", false, std::nullopt, std::nullopt, std::nullopt},
      {R"({"title":"T",})", false, std::nullopt, std::nullopt, std::nullopt},
      {"{\"title\":\"\xFF\"}", false, std::nullopt, std::nullopt, std::nullopt},
      {"", false, std::nullopt, std::nullopt, std::nullopt},
  };
  const test_support::TempDir dir;
  for (const auto& c : cases) {
    write_file(dir.path() / "x.epub.meta.json", c.text);
    auto meta = read_meta_sidecar(dir.path() / "x.epub.meta.json");
    ASSERT_EQ(meta.has_value(), c.present) << c.text;
    if (!meta) continue;
    EXPECT_EQ(meta->title, c.title) << c.text;
    EXPECT_EQ(meta->author, c.author) << c.text;
    EXPECT_EQ(meta->identifier, c.identifier) << c.text;
  }
  EXPECT_FALSE(read_meta_sidecar(dir.path() / "missing.meta.json").has_value());
}

// Each cache line holds the answer, then dev, inode, size, mtime seconds and nanoseconds, ctime
// seconds and nanoseconds, and the path. a.epub's exact line gives "vireo" without reading the
// book. b.epub's size off by one forces a fresh check, which finds it plain.
TEST_F(Library, MarkerAnswersAreKeptAcrossRunsForUnchangedFilesOnly) {
  const test_support::TempDir cache;
  const fs::path kept = cache.path() / "sub" / std::string(kMarkerCacheFile);
  write_file(books_ / "a.epub", testing::fixture_epub());
  write_file(books_ / "b.epub", testing::fixture_epub());
  // What an earlier run learnt: both marked. Only a's file is still the same one.
  auto line = [](const fs::path& p, int size_delta) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return "1 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size + size_delta) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + " " +
           std::to_string(st.st_ctim.tv_nsec) + " " + p.native() + "\n";
  };
  fs::create_directories(kept.parent_path());
  write_file(kept, line(books_ / "a.epub", 0) + line(books_ / "b.epub", 1) + "garbage line\n");

  // The fourth argument is the cache file to read and to rewrite.
  auto rows = list_entries(books_, std::nullopt, app_state(*app_).markers, kept);
  EXPECT_EQ(row(rows, "a.epub")->kind, "vireo");  // taken from the file: the book was not read
  EXPECT_EQ(row(rows, "b.epub")->kind, "plain");  // changed since: tested again
  const std::string saved = read_file(kept);
  EXPECT_NE(saved.find(line(books_ / "a.epub", 0)), std::string::npos) << saved;
  // b.epub is saved again with the answer from its fresh check.
  EXPECT_NE(saved.find("0 "), std::string::npos) << saved;
  EXPECT_NE(saved.find((books_ / "b.epub").native()), std::string::npos) << saved;
}

// The answers, and the file that keeps them, hold only the books the last listing saw: a
// book removed, or one an earlier run knew that is gone, is dropped.
TEST_F(Library, MarkerAnswersKeepOnlyTheBooksTheLastListingSaw) {
  const test_support::TempDir cache;
  const fs::path kept = cache.path() / std::string(kMarkerCacheFile);
  const std::string gone = (books_ / "gone.epub").native();
  // A line for a book that is not in the folder.
  write_file(kept, "1 1 2 3 4 5 6 7 " + gone + "\n");
  write_file(books_ / "a.epub", testing::fixture_epub());
  write_file(books_ / "b.epub", testing::fixture_epub());
  auto lines = [&] {
    const std::string text = read_file(kept);
    return std::count(text.begin(), text.end(), '\n');
  };
  auto& markers = app_state(*app_).markers;
  list_entries(books_, std::nullopt, markers, kept);
  // Only the two listed books keep a line.
  EXPECT_EQ(lines(), 2);
  EXPECT_EQ(read_file(kept).find(gone), std::string::npos);

  // Removing b.epub drops its line at the next listing.
  fs::remove(books_ / "b.epub");
  list_entries(books_, std::nullopt, markers, kept);
  EXPECT_EQ(lines(), 1);
  EXPECT_EQ(read_file(kept).find((books_ / "b.epub").native()), std::string::npos);
  EXPECT_NE(read_file(kept).find((books_ / "a.epub").native()), std::string::npos);
}

// A marked archive is only probed for the marker. It lists as "vireo" with the stem title and
// writes no meta sidecar.
TEST_F(Library, VireoPackageIsNeverOpenedByTheScan) {
  test_support::ZipWriter zip;
  zip.add("META-INF/vireodrm.pkgdna", "marker").add("META-INF/container.xml", "<container/>");
  write_file(books_ / "locked.epub", zip.bytes());
  auto rows = scan();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "vireo");
  EXPECT_EQ(rows[0].title, "locked");
  EXPECT_TRUE(rows[0].readable);
  EXPECT_FALSE(fs::exists(books_ / "locked.epub.meta.json"));
}

// The archive shapes of the marker check are the reading core's (package_marker_test).
TEST_F(Library, ABookReplacedUnderItsNameIsCheckedAgain) {
  test_support::ZipWriter marked;
  marked.add("META-INF/vireodrm.pkgdna", "marker");
  write_file(books_ / "swap.epub", testing::fixture_epub());
  EXPECT_EQ(row(scan(), "swap.epub")->kind, "plain");
  // Rewriting the same name changes the file's stat, so the next scan checks it again and finds
  // the marker.
  write_file(books_ / "swap.epub", marked.bytes());
  EXPECT_EQ(row(scan(), "swap.epub")->kind, "vireo");
}

// A doubled slash or "." in the open path still marks a.epub as current. This holds directly and
// through library_list after open_epub.
TEST_F(Library, CurrentRowThroughAnyEqualPath) {
  write_file(books_ / "a.epub", testing::fixture_epub());
  write_file(books_ / "b.epub", testing::fixture_epub());
  auto rows = scan(books_.native() + "//a.epub");
  EXPECT_TRUE(row(rows, "a.epub")->current);
  EXPECT_FALSE(row(rows, "b.epub")->current);

  ASSERT_TRUE(app_->invoke("open_epub", {{"path", books_.native() + "/./a.epub"}}).ok());
  auto listed = app_->invoke("library_list");
  ASSERT_TRUE(listed.ok()) << listed.error();
  for (const Json& r : listed.value()) EXPECT_EQ(r["current"], r["file"] == "a.epub") << r.dump();
}

// Names failing the book-name rule are refused before any file is touched, so "x" survives.
TEST_F(Library, RemoveRules) {
  write_file(books_ / "x", "must survive");
  EXPECT_EQ(app_->invoke("library_remove", {{"file", std::string("x\0.epub", 7)}}).error(), "잘못된 책 이름입니다.");
  EXPECT_TRUE(fs::exists(books_ / "x"));
  EXPECT_EQ(app_->invoke("library_remove", {{"file", "../x.epub"}}).error(), "잘못된 책 이름입니다.");

  // The open book is refused and nothing is deleted.
  write_file(books_ / "a.epub", testing::fixture_epub());
  write_file(books_ / "a.epub.annots.json", "[1]");
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "a.epub"}}).ok());
  // The book in the slot cannot be removed, and its sidecars stay.
  EXPECT_EQ(app_->invoke("library_remove", {{"file", "a.epub"}}).error(), "지금 읽는 책은 지울 수 없습니다.");
  EXPECT_TRUE(fs::exists(books_ / "a.epub"));
  EXPECT_TRUE(fs::exists(books_ / "a.epub.meta.json"));

  // The same book opened from a picked copy elsewhere does not block it.
  fs::path elsewhere = root_.path() / "a.epub";
  write_file(elsewhere, testing::fixture_epub());
  app_state(*app_).picked.paths.insert(elsewhere.native());
  ASSERT_TRUE(app_->invoke("open_epub", {{"path", elsewhere.native()}}).ok());
  auto removed = app_->invoke("library_remove", {{"file", "a.epub"}});
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed.value(), nullptr);
  for (const char* gone : {"a.epub", "a.epub.meta.json", "a.epub.cover", "a.epub.annots.json"}) {
    EXPECT_FALSE(fs::exists(books_ / gone)) << gone;
  }

  // A book deleted by hand: its leftover sidecars are swept.
  write_file(books_ / "h.epub.meta.json", "{}");
  write_file(books_ / "h.epub.annots.json", "[]");
  EXPECT_TRUE(app_->invoke("library_remove", {{"file", "h.epub"}}).ok());
  EXPECT_FALSE(fs::exists(books_ / "h.epub.meta.json"));
  EXPECT_FALSE(fs::exists(books_ / "h.epub.annots.json"));
}

// Deletion goes book, then .meta.json, then .cover. A directory under the meta name fails it, and
// the error starts with that path. The book is already gone and the cover is left.
TEST_F(Library, RemoveStopsAtTheFirstFailure) {
  write_file(books_ / "s.epub", "x");
  fs::create_directory(books_ / "s.epub.meta.json");
  write_file(books_ / "s.epub.meta.json" / "inside", "x");
  write_file(books_ / "s.epub.cover", "x");
  auto removed = app_->invoke("library_remove", {{"file", "s.epub"}});
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().rfind((books_ / "s.epub.meta.json").native() + " 삭제 실패: ", 0), 0u) << removed.error();
  EXPECT_FALSE(fs::exists(books_ / "s.epub"));
  EXPECT_TRUE(fs::exists(books_ / "s.epub.cover"));  // not reached
}

// A new save with no cover deletes the stale cover file and records "cover":false.
TEST_F(Library, StaleCoverIsDeletedWhenTheNewSaveHasNone) {
  write_file(books_ / "p.epub", testing::fixture_epub());
  write_file(books_ / "p.epub.cover", "old cover");
  fs::path pdf = books_ / "p.epub";  // a PDF under an .epub name has no cover link
  write_file(pdf, testing::fixture_pdf());
  auto book = vizavev::formats::open_any(pdf.native());
  ASSERT_TRUE(book.ok()) << book.error();
  save_cover_and_meta(book.value(), pdf);
  EXPECT_FALSE(fs::exists(books_ / "p.epub.cover"));
  EXPECT_NE(read_file(books_ / "p.epub.meta.json").find("\"cover\":false"), std::string::npos);
}

}  // namespace
}  // namespace app
