#include "app/library/annotations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/tests/app_fixture.h"
#include "app/library/open_book.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::AppTest;
using testing::read_file;
using testing::write_file;

class Annotations : public AppTest {
 protected:
  fs::path open_book() {
    fs::path path = books_ / "a.epub";
    write_file(path, testing::fixture_epub());
    EXPECT_TRUE(app_->invoke("library_open", {{"file", "a.epub"}}).ok());
    return path;
  }
  base::Result<Json> save(const std::string& text) { return app_->invoke("annots_save", {{"json", text}}); }
};

TEST_F(Annotations, NoOpenBook) {
  EXPECT_EQ(app_->invoke("annots_load").error(), "열린 책이 없습니다.");
  EXPECT_EQ(save("[1]").error(), "열린 책이 없습니다.");
}

TEST_F(Annotations, SaveLoadAndEmptyArray) {
  fs::path book = open_book();
  EXPECT_EQ(app_->invoke("annots_load").value(), nullptr);
  ASSERT_TRUE(save("not json at all").ok());
  EXPECT_EQ(app_->invoke("annots_load").value(), "not json at all");
  EXPECT_EQ(read_file(book.native() + ".annots.json"), "not json at all");
  EXPECT_FALSE(fs::exists(book.native() + ".annots.json.part"));

  EXPECT_EQ(save(" [] \n").value(), nullptr);
  EXPECT_FALSE(fs::exists(book.native() + ".annots.json"));
  EXPECT_EQ(save("[]").value(), nullptr);  // nothing to delete is fine
  ASSERT_TRUE(save("[ ]").ok());           // not the empty-array text: stored
  EXPECT_EQ(app_->invoke("annots_load").value(), "[ ]");
}

TEST_F(Annotations, SizeCap) {
  fs::path book = open_book();
  ASSERT_TRUE(save("[1]").ok());
  std::string exact(kAnnotationsCap, 'a');
  EXPECT_TRUE(save(exact).ok());
  EXPECT_EQ(fs::file_size(book.native() + ".annots.json"), kAnnotationsCap);
  EXPECT_EQ(save(exact + "a").error(), "주석 파일이 너무 큽니다(20MB, 상한 20MB). 이미지를 줄여 주세요.");
  EXPECT_EQ(save(std::string(31457280, 'a')).error(),
            "주석 파일이 너무 큽니다(30MB, 상한 20MB). 이미지를 줄여 주세요.");
  EXPECT_EQ(fs::file_size(book.native() + ".annots.json"), kAnnotationsCap);  // refusals write nothing
}

TEST_F(Annotations, UnreadableAndFailedWritesKeepThePrevious) {
  fs::path book = open_book();
  write_file(book.native() + ".annots.json", "\xff\xfe");
  auto load = app_->invoke("annots_load");
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().rfind("주석을 읽지 못했습니다: ", 0), 0u);

  ASSERT_TRUE(save("[\"kept\"]").ok());
  fs::create_directory(book.native() + ".annots.json.part");  // the temporary file cannot be written
  auto failed = save("[\"new\"]");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("주석 저장 실패: ", 0), 0u) << failed.error();
  EXPECT_EQ(app_->invoke("annots_load").value(), "[\"kept\"]");
}

// The page keeps the reader's place by itself ("place"): for a book picked from the user's
// own folders that never writes beside the book; the user's own saves do, and the load
// answers whichever is newer. A library book keeps everything beside it.
TEST_F(Annotations, APickedBookKeepsItsPlaceInTheApplicationsOwnFolder) {
  const fs::path mine = root_.path() / "mine";
  fs::create_directories(mine);
  const fs::path picked = mine / "a.epub";
  write_file(picked, testing::fixture_epub());
  app_state(*app_).picked.paths.insert(picked.native());
  ASSERT_TRUE(app_->invoke("open_epub", {{"path", picked.native()}}).ok());
  auto place = [&](const std::string& text) {
    return app_->invoke("annots_save", {{"json", text}, {"place", true}});
  };
  auto only_the_book = [&] { return std::distance(fs::directory_iterator(mine), fs::directory_iterator()) == 1; };
  const fs::path own = place_path(root_.path() / "data" / "app.vireoviewer", picked);

  ASSERT_TRUE(place(R"([{"kind":"place","page":3}])").ok());
  EXPECT_TRUE(only_the_book());
  EXPECT_EQ(read_file(own), R"([{"kind":"place","page":3}])");
  EXPECT_EQ(app_->invoke("annots_load").value(), R"([{"kind":"place","page":3}])");

  const std::string bookmarked = R"([{"kind":"bookmark"},{"kind":"place","page":3}])";
  ASSERT_TRUE(save(bookmarked).ok());  // the user's action: beside the book
  EXPECT_EQ(read_file(picked.native() + ".annots.json"), bookmarked);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(app_->invoke("annots_load").value(), bookmarked);

  const std::string moved = R"([{"kind":"bookmark"},{"kind":"place","page":9}])";
  ASSERT_TRUE(place(moved).ok());
  EXPECT_EQ(read_file(picked.native() + ".annots.json"), bookmarked);  // untouched
  EXPECT_EQ(app_->invoke("annots_load").value(), moved);

  ASSERT_TRUE(save("[]").ok());  // the user removed everything
  EXPECT_TRUE(only_the_book());
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(app_->invoke("annots_load").value(), nullptr);

  // A library book lives in the application's own folder: its place goes beside it.
  const fs::path library_book = open_book();
  ASSERT_TRUE(place(R"([{"kind":"place"}])").ok());
  EXPECT_EQ(read_file(library_book.native() + ".annots.json"), R"([{"kind":"place"}])");
}

// A sidecar the application cannot read is moved aside whole, never replaced by the next
// save that starts from an empty list.
TEST_F(Annotations, AnUnreadableSidecarIsKeptAsideFromTheNextSave) {
  fs::path book = open_book();
  const std::string sidecar = book.native() + ".annots.json";
  for (const auto& [latin1, aside] :
       {std::pair{"[{\"label\":\"caf\xe9\"}]", ".unreadable"}, std::pair{"[\"\xff\"]", ".unreadable-1"}}) {
    write_file(sidecar, latin1);
    auto load = app_->invoke("annots_load");
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(),
              "주석을 읽지 못했습니다: stream did not contain valid UTF-8 (읽지 못한 주석 파일은 a.epub.annots.json" +
                  std::string(aside) + " 으로 옮겨 두었습니다)");
    EXPECT_EQ(read_file(sidecar + aside), latin1);
    ASSERT_TRUE(save("[\"new\"]").ok());
    EXPECT_EQ(read_file(sidecar + aside), latin1);
  }
  EXPECT_EQ(app_->invoke("annots_load").value(), "[\"new\"]");
}

// A sidecar that cannot be opened or read now may be readable later: the failure is
// answered and the file stays where it is, with nothing moved aside.
TEST(AnnotationsFile, PassingFailuresKeepTheSidecarInPlace) {
  const test_support::TempDir dir;
  const fs::path book = dir.path() / "a.epub";
  const std::string sidecar = book.native() + ".annots.json";
  auto nothing_aside = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().native().find(".unreadable") != std::string::npos) return false;
    }
    return true;
  };

  // A folder in the file's place: it opens, and the read fails.
  fs::create_directory(sidecar);
  auto load = load_annotations(book);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().rfind("주석을 읽지 못했습니다: ", 0), 0u) << load.error();
  EXPECT_TRUE(fs::is_directory(sidecar));
  EXPECT_TRUE(nothing_aside());
  fs::remove(sidecar);

  // No descriptor left (in a child process, whose limit is set to its lowest free one).
  write_file(sidecar, "[\"kept\"]");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int lowest = ::dup(0);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (lowest < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    auto failed = load_annotations(book);
    const bool as_expected = !failed.ok() && failed.error().starts_with("주석을 읽지 못했습니다: ");
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the load with no descriptor left did not fail as a read failure";
  EXPECT_EQ(read_file(sidecar), "[\"kept\"]");
  EXPECT_TRUE(nothing_aside());
  EXPECT_EQ(load_annotations(book).value(), "[\"kept\"]");  // the notes are there again
}

// The sidecar is named by the book path's raw bytes, so a picked file whose name is not
// UTF-8 keeps its annotations beside itself and not beside another file.
TEST_F(Annotations, SidecarOfNonUtf8PathUsesRawBytes) {
  fs::path odd = root_.path() / "caf\xe9.epub";
  write_file(odd, testing::fixture_epub());
  app_state(*app_).picked.paths.insert(odd.native());
  ASSERT_TRUE(open_epub(odd.native(), books_dir(app_->paths()), app_state(*app_).picked, slot()).ok());
  ASSERT_TRUE(save("[2]").ok());
  EXPECT_EQ(read_file(odd.native() + ".annots.json"), "[2]");
  EXPECT_FALSE(fs::exists(root_.path() / "caf\xef\xbf\xbd.epub.annots.json"));
  EXPECT_EQ(app_->invoke("annots_load").value(), "[2]");
}

}  // namespace
}  // namespace app
