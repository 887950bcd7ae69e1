// Books marked for the package engine, read through a scripted engine: the refusals of
// library_open and the "open-error" event of the book server.
#include <gtest/gtest.h>

#include "engine/api/fake/fake_vireo_engine.h"
#include "app/tests/app_fixture.h"
#include "app/library/open_book.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::write_file;
using ::vireo::fake::FakeEngine;

// Extra archive entry added to fixtures that the tests treat as engine books.
const std::vector<std::pair<std::string, std::string>> kMarker = {{"META-INF/vireodrm.pkgdna", "marker"}};

class EngineBooks : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    FakeEngine::reset();
    for (const auto& [name, data] : testing::fixture_epub_entries("Engine Book")) FakeEngine::get().serve(name, data);
    FakeEngine::get().serve("META-INF/vireodrm.pkgdna", "marker");
    write_file(books_ / "marked.epub", testing::fixture_epub("Engine Book", kMarker));
    write_file(books_ / "plain.epub", testing::fixture_epub());
  }
  // Path of the book the slot holds now; value() expects a book to be open.
  std::string open_path() { return open_book_path(slot()).value(); }
};

// A scripted read failure of ch2 gives a 404 with the engine's text in the body. It also sends one
// "open-error" event whose detail wraps that body and whose userMessage is the damaged-content
// sentence.
TEST_F(EngineBooks, UnreadableContentSendsOpenError) {
  auto opened = app_->invoke("library_open", {{"file", "marked.epub"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  FakeEngine::get().refuse_read("OEBPS/ch2.xhtml", 4, "resource produced no data after filtering", 6400);

  auto r = fetch("OEBPS/ch2.xhtml", {{"Origin", "app://localhost"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(r.body.find("no data after filtering"), std::string::npos) << r.body;
  auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "open-error");
  EXPECT_EQ(events[0].payload["detail"], "리소스 읽기 실패(OEBPS/ch2.xhtml): " + r.body);
  EXPECT_EQ(events[0].payload["userMessage"],
            "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요.");

  // The other chapter still serves, so one failed resource leaves the book open.
  EXPECT_EQ(fetch("OEBPS/ch1.xhtml").status, 200);
}

TEST_F(EngineBooks, EngineRefusalNeverReachesTheSlot) {
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "plain.epub"}}).ok());
  FakeEngine::get().refuse_open(3, "Open fail", 22);
  EXPECT_EQ(app_->invoke("library_open", {{"file", "marked.epub"}}).error(),
            "이 책은 지금 열 수 없습니다. 인터넷에 연결한 뒤 서재 페이지에서 다시 열어 주세요.");
  EXPECT_EQ(open_path(), (books_ / "plain.epub").native());
  EXPECT_TRUE(fs::exists(books_ / "marked.epub.meta.json"));  // the sidecars were refreshed all the same
}

// Reopening the book already being read, while the engine refuses, answers with the
// already-reading sentence, and the book keeps serving.
TEST_F(EngineBooks, RefusalOfTheBookBeingReadKeepsIt) {
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "marked.epub"}}).ok());
  FakeEngine::get().refuse_open(4, "resource produced no data after filtering", VIREO_STATUS_NO_DATA);
  EXPECT_EQ(app_->invoke("library_open", {{"file", "marked.epub"}}).error(),
            "지금 읽고 있는 책입니다. 서재를 닫으면 이어서 볼 수 있습니다.");
  EXPECT_EQ(open_path(), (books_ / "marked.epub").native());
  EXPECT_EQ(fetch("OEBPS/ch1.xhtml").status, 200);

  // Another marked book: a refusal of the damaged-content kind answers that sentence, and
  // the engine's status code decides it, not the words of its text.
  write_file(books_ / "other.epub", testing::fixture_epub("Other", kMarker));
  // The refusal with VIREO_STATUS_NO_DATA is still in effect here, so other.epub gets the
  // damaged-content sentence. Status 22 below, despite its damage-like text, gets the retry
  // sentence.
  EXPECT_EQ(app_->invoke("library_open", {{"file", "other.epub"}}).error(),
            "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요.");
  FakeEngine::get().refuse_open(3, "resource truncated somewhere", 22);
  EXPECT_EQ(app_->invoke("library_open", {{"file", "other.epub"}}).error(),
            "이 책은 지금 열 수 없습니다. 인터넷에 연결한 뒤 서재 페이지에서 다시 열어 주세요.");
  EXPECT_EQ(open_path(), (books_ / "marked.epub").native());
}

// Three ranges of a 200000-byte item are read; the last is cut to 199990..199999. Each returns 206
// with the right slice, and read_paths shows the engine read the item once for all three.
TEST_F(EngineBooks, RangesOfAnEngineItemReadItOnce) {
  ASSERT_TRUE(app_->invoke("library_open", {{"file", "marked.epub"}}).ok());
  std::string media(200000, '\0');
  for (size_t i = 0; i < media.size(); ++i) media[i] = static_cast<char>('a' + i % 26);
  FakeEngine::get().serve("OEBPS/cover.png", media);
  FakeEngine::get().read_paths.clear();
  for (const uint64_t first : {uint64_t{0}, uint64_t{65536}, uint64_t{199990}}) {
    const uint64_t last = std::min<uint64_t>(first + 65535, media.size() - 1);
    auto r = fetch("OEBPS/cover.png", {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}});
    EXPECT_EQ(r.status, 206);
    EXPECT_TRUE(r.body == media.substr(first, last - first + 1)) << first;
  }
  EXPECT_EQ(FakeEngine::get().read_paths, std::vector<std::string>{"OEBPS/cover.png"});
}

}  // namespace
}  // namespace app
