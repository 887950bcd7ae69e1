/*
 * Tests the annotation commands through the application's invoke interface on a fixture book
 * placed in the books folder. The cases cover a call with no open book and text that round-trips
 * unparsed. They also check deletion for the empty-array text, the size cap, and a failed write
 * leaving the earlier sidecar in place. The last cases check that unreadable sidecars are moved
 * aside under numbered names and that sidecars are named by a path's raw bytes.
 */
#include "library/annotations.h"

#include <gtest/gtest.h>

#include "tests/app_fixture.h"
#include "library/open_book.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::AppTest;
using testing::read_file;
using testing::write_file;

class Annotations : public AppTest {
 protected:
  // Writes the fixture EPUB as a.epub and opens it by name, so the sidecar path is known to each
  // test; returns the book's path.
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
  // A book without a sidecar loads as null.
  EXPECT_EQ(app_->invoke("annots_load").value(), nullptr);
  // The text is stored without being parsed, so even invalid JSON round-trips.
  ASSERT_TRUE(save("not json at all").ok());
  EXPECT_EQ(app_->invoke("annots_load").value(), "not json at all");
  EXPECT_EQ(read_file(book.native() + ".annots.json"), "not json at all");
  // No temporary file remains after an atomic write.
  EXPECT_FALSE(fs::exists(book.native() + ".annots.json.part"));

  EXPECT_EQ(save(" [] \n").value(), nullptr);
  EXPECT_FALSE(fs::exists(book.native() + ".annots.json"));
  // Deleting a sidecar that is already gone still succeeds.
  EXPECT_EQ(save("[]").value(), nullptr);  // nothing to delete is fine
  ASSERT_TRUE(save("[ ]").ok());           // not the empty-array text: stored
  EXPECT_EQ(app_->invoke("annots_load").value(), "[ ]");
}

TEST_F(Annotations, SizeCap) {
  fs::path book = open_book();
  ASSERT_TRUE(save("[1]").ok());
  std::string exact(kAnnotationsCap, 'a');
  // Exactly the cap is stored, and one byte more is refused with a message that rounds down to
  // 20MB.
  EXPECT_TRUE(save(exact).ok());
  EXPECT_EQ(fs::file_size(book.native() + ".annots.json"), kAnnotationsCap);
  EXPECT_EQ(save(exact + "a").error(), "주석 파일이 너무 큽니다(20MB, 상한 20MB). 이미지를 줄여 주세요.");
  // 31457280 bytes is 30 MiB, which the message reports as 30MB.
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
  // A directory at the temporary path makes the atomic write fail, and the earlier sidecar must
  // still load afterwards.
  fs::create_directory(book.native() + ".annots.json.part");  // the temporary file cannot be written
  auto failed = save("[\"new\"]");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("주석 저장 실패: ", 0), 0u) << failed.error();
  EXPECT_EQ(app_->invoke("annots_load").value(), "[\"kept\"]");
}

// A sidecar the application cannot read is moved aside whole, never replaced by the next
// save that starts from an empty list.
TEST_F(Annotations, AnUnreadableSidecarIsKeptAsideFromTheNextSave) {
  fs::path book = open_book();
  const std::string sidecar = book.native() + ".annots.json";
  // Two rounds: the first unreadable file goes to ".unreadable", and the second, with the first
  // still there, to ".unreadable-1". Each save after a failed load writes a new sidecar without
  // touching the moved file.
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
  // The last save is what loads now, with both moved files left beside it.
  EXPECT_EQ(app_->invoke("annots_load").value(), "[\"new\"]");
}

// The sidecar is named by the book path's raw bytes, so a picked file whose name is not
// UTF-8 keeps its annotations beside itself and not beside another file.
TEST_F(Annotations, SidecarOfNonUtf8PathUsesRawBytes) {
  fs::path odd = root_ / "caf\xe9.epub";
  write_file(odd, testing::fixture_epub());
  // The path is added to the picked paths before open_epub receives them together with the books
  // folder.
  app_->state<PickedPaths>()->paths.insert(odd.native());
  ASSERT_TRUE(open_epub(odd.native(), books_dir(app_->paths()), *app_->state<PickedPaths>(), slot()).ok());
  ASSERT_TRUE(save("[2]").ok());
  EXPECT_EQ(read_file(odd.native() + ".annots.json"), "[2]");
  EXPECT_FALSE(fs::exists(root_ / "caf\xef\xbf\xbd.epub.annots.json"));
  // Loading through the open slot finds the sidecar under the same raw-byte name.
  EXPECT_EQ(app_->invoke("annots_load").value(), "[2]");
}

}  // namespace
}  // namespace app
