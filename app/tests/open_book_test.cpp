/*
 * Tests the two ways a book is opened. open_epub takes a full path and admits it only when it was
 * picked through the dialog or lies inside the books folder. library_open takes a bare file name
 * in that folder and also writes metadata and cover files beside the book. Each test drives
 * commands through the fixture's invoke and then reads the open-book slot through open_path, to
 * see which book stays open after a failure. Errors are compared as exact user-facing texts.
 */
#include "app/library/open_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "app/tests/app_fixture.h"
#include "base/log.h"
#include "test_support/overlapping_entries.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::write_file;

// This is the refusal for a path that is neither picked nor inside the books folder. Comparing
// against it tells a refused path apart from a file that was admitted but failed to open.
constexpr const char* kNotAllowed = "이 파일은 열 수 없습니다. 파일 열기 단추로 골라 주세요.";

class Opening : public AppTest {
 protected:
  // Returns the slot's current book path, or an empty optional when open_book_path reports an
  // error.
  std::optional<std::string> open_path() {
    auto p = open_book_path(slot());
    return p.ok() ? std::optional<std::string>(p.value()) : std::nullopt;
  }
  // Records a path in the app state's picked set, as the file dialog would. The test inserts a
  // path with a '.' component and then opens the plain path, so matching must look past such
  // components.
  void pick(const fs::path& p) { app_state(*app_).picked.paths.insert(p.native()); }
};

TEST_F(Opening, OpenEpubAcceptsPickedOrBooksFolderPathsOnly) {
  write_file(books_ / "in.epub", testing::fixture_epub());
  fs::path outside = root_.path() / "out.epub";
  write_file(outside, testing::fixture_epub());

  auto in = app_->invoke("open_epub", {{"path", (books_ / "in.epub").native()}});
  ASSERT_TRUE(in.ok()) << in.error();
  EXPECT_EQ(in.value(), book_base_url());
  EXPECT_EQ(open_path(), (books_ / "in.epub").native());
  EXPECT_FALSE(fs::exists(books_ / "in.epub.meta.json"));  // open_epub writes no sidecars

  EXPECT_EQ(app_->invoke("open_epub", {{"path", outside.native()}}).error(), kNotAllowed);
  pick(root_.path() / "." / "out.epub");
  auto picked = app_->invoke("open_epub", {{"path", outside.native()}});
  ASSERT_TRUE(picked.ok()) << picked.error();
  EXPECT_EQ(picked.value(), in.value());  // one base URL for the whole run
  EXPECT_EQ(open_path(), outside.native());

  // Climbing out of the books folder with ".." is refused before the file is looked at.
  auto climbed = app_->invoke("open_epub", {{"path", books_.native() + "/../../out.epub"}});
  EXPECT_EQ(climbed.error(), kNotAllowed);
  // Even a '..' whose target stays inside the folder is refused, so the check judges the path's
  // components and does not resolve where the path ends up.
  EXPECT_EQ(app_->invoke("open_epub", {{"path", books_.native() + "/sub/../in.epub"}}).error(), kNotAllowed);
  EXPECT_EQ(open_path(), outside.native());  // failures keep the open book

  fs::remove(outside);
  // The picked path still passes the permission check after its file is removed, and it then fails
  // with a different error.
  auto gone = app_->invoke("open_epub", {{"path", outside.native()}});
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error(), kNotAllowed);
}

TEST_F(Opening, OpenEpubNeedsTheBooksFolder) {
  // The books-folder lookup is passed in as an error, and open_epub returns that error unchanged
  // even though the path is picked.
  auto books = base::Result<fs::path>(base::err("앱 데이터 폴더를 못 찾음: x"));
  PickedPaths picked;
  picked.paths.insert("/anything.epub");
  EXPECT_EQ(open_epub("/anything.epub", books, picked, slot()).error(), "앱 데이터 폴더를 못 찾음: x");
}

TEST_F(Opening, LibraryOpenRules) {
  // Only .epub names are accepted. A missing name and a directory named like a book both get the
  // same already-deleted text.
  EXPECT_EQ(app_->invoke("library_open", {{"file", "x.pdf"}}).error(), "잘못된 책 이름입니다.");
  EXPECT_EQ(app_->invoke("library_open", {{"file", "gone.epub"}}).error(),
            "이미 지워진 책입니다. 서재를 다시 열어 주세요.");
  fs::create_directory(books_ / "dir.epub");
  EXPECT_EQ(app_->invoke("library_open", {{"file", "dir.epub"}}).error(),
            "이미 지워진 책입니다. 서재를 다시 열어 주세요.");

  write_file(books_ / "good.epub", testing::fixture_epub());
  auto first = app_->invoke("library_open", {{"file", "good.epub"}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(fs::exists(books_ / "good.epub.meta.json"));
  EXPECT_TRUE(fs::exists(books_ / "good.epub.cover"));
  // Opening the same book a second time returns the same value as the first open.
  EXPECT_EQ(app_->invoke("library_open", {{"file", "good.epub"}}).value(), first.value());

  // Not a publication: the reader's text, the open book stays, openedAt still advances.
  write_file(books_ / "bad.epub", "just text");
  // Backdating the file to 1000 seconds after the epoch lets the later stat show that the failed
  // open moved its modification time forward.
  struct utimbuf old {
    1000, 1000
  };
  ASSERT_EQ(::utime((books_ / "bad.epub").c_str(), &old), 0);
  base::log::Capture log;
  auto bad = app_->invoke("library_open", {{"file", "bad.epub"}});
  ASSERT_FALSE(bad.ok());
  // The warning carries the file name and the same error text that was returned to the caller.
  EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib", "서재 열기 실패(bad.epub): " + bad.error()));
  EXPECT_EQ(open_path(), (books_ / "good.epub").native());
  struct stat st {};
  ASSERT_EQ(::stat((books_ / "bad.epub").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1000);
}

// A book whose entries lie over each other is damaged: the library says so in its sentence,
// opening by path shows the core's text naming the entries, and the open book stays.
TEST_F(Opening, ABookWhoseEntriesOverlapIsToldDamaged) {
  write_file(books_ / "good.epub", testing::fixture_epub());
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "good.epub"}}).ok());
  // The damaged book is written after good.epub is open, so the final check shows that neither
  // failing route replaced it.
  test_support::overlapping_chapters_epub(300).write(books_ / "bomb.epub");
  EXPECT_EQ(app_->invoke("library_open", {{"file", "bomb.epub"}}).error(),
            "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요.");
  const std::string path = (books_ / "bomb.epub").native();
  EXPECT_EQ(app_->invoke("open_epub", {{"path", path}}).error(),
            "손상된 ZIP 파일입니다: '" + path + "'의 항목 2번과 3번이 겹칩니다");
  EXPECT_EQ(open_path(), (books_ / "good.epub").native());
}

TEST_F(Opening, IsOpenBookComparesComponents) {
  EXPECT_FALSE(is_open_book(slot(), "/x"));
  write_file(books_ / "a.epub", testing::fixture_epub());
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "a.epub"}}).ok());
  // Paths are compared component by component: a doubled slash, a '.' and a trailing slash still
  // match, but a '..' component does not.
  EXPECT_TRUE(is_open_book(slot(), books_.native() + "//a.epub"));
  EXPECT_TRUE(is_open_book(slot(), books_.native() + "/./a.epub/"));
  EXPECT_FALSE(is_open_book(slot(), books_.native() + "/../books/a.epub"));
}

}  // namespace
}  // namespace app
