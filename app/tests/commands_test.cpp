/*
 * Drives the application's commands through the AppTest fixture. app_->invoke runs a command by
 * name with JSON arguments and gives back a result, and each test checks its value() or error().
 * File picks are scripted ahead with script_pick, one answer per pick, and picker_requests returns
 * the filter each pick asked with, in order. Image reading is also tested directly through
 * image_data_url. The tests share the fixture's temporary root, its books folder and the book
 * server's base URL.
 */
#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <thread>

#include "app/tests/app_fixture.h"
#include "base/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::AppTest;
using testing::write_file;

class Commands : public AppTest {};

// Names must match exactly. A different case, a space before or after, a bare prefix, a plural or
// an empty name each give the not-found text, built from the name as it was given.
TEST_F(Commands, UnknownNamesAreLeftToTheShell) {
  for (const char* name : {"open_EPUB", " open_epub", "open_epub ", "open", "tts_install_voices", ""}) {
    EXPECT_EQ(app_->invoke(name).error(), std::string("Command ") + name + " not found");
  }
  // invoke_handler returns false for a name it does not know, which leaves the call to the shell;
  // the responder here drops any result it gets.
  shell::Invocation call{"open_EPUB", Json::object(), shell::main_page_sender()};
  EXPECT_FALSE(invoke_handler(*app_, call, shell::Responder([](base::Result<std::string>) {})));
}

// Each error names the key and the command, then says whether the key is missing or has the wrong
// type. Where several keys are at fault, these cases fix which one is named: tts_synthesize with
// only text reports id, not speed, and open_epub_url with only sha reports url.
TEST_F(Commands, ArgumentTexts) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"open_epub", Json::object(),
       "invalid args `path` for command `open_epub`: command open_epub missing required key path"},
      {"open_epub",
       {{"path", 5}},
       "invalid args `path` for command `open_epub`: invalid type: number, expected a string"},
      {"annots_save",
       {{"json", nullptr}},
       "invalid args `json` for command `annots_save`: invalid type: null, expected a string"},
      {"annots_save",
       {{"json", "[]"}, {"place", "yes"}},
       "invalid args `place` for command `annots_save`: invalid type: string, expected a boolean"},
      {"library_open", Json::object(),
       "invalid args `file` for command `library_open`: command library_open missing required key file"},
      {"library_remove",
       {{"file", Json::array()}},
       "invalid args `file` for command `library_remove`: invalid type: array, expected a string"},
      {"open_epub_url",
       {{"sha", "x"}},
       "invalid args `url` for command `open_epub_url`: command open_epub_url missing required key url"},
      {"open_epub_url",
       {{"url", "http://127.0.0.1:1/x.epub"}, {"sha", 1}},
       "invalid args `sha` for command `open_epub_url`: invalid type: number, expected a string"},
      {"upload_events", Json::object(),
       "invalid args `batch` for command `upload_events`: command upload_events missing required key batch"},
      {"pick_publication", Json::object(),
       "invalid args `extensions` for command `pick_publication`: command pick_publication missing required key "
       "extensions"},
      {"pick_publication",
       {{"extensions", {"epub", 1}}},
       "invalid args `extensions` for command `pick_publication`: invalid type: number, expected a string"},
      {"tts_synthesize",
       {{"id", "a"}, {"text", "b"}, {"lang", "ko"}},
       "invalid args `speed` for command `tts_synthesize`: command tts_synthesize missing required key speed"},
      {"tts_synthesize",
       {{"text", "b"}},
       "invalid args `id` for command `tts_synthesize`: command tts_synthesize missing required key id"},
      {"tts_synthesize",
       {{"id", "a"}, {"text", "b"}, {"speed", "fast"}, {"lang", "ko"}},
       "invalid args `speed` for command `tts_synthesize`: invalid type: string, expected f32"},
      {"tts_remove_voice", Json::object(),
       "invalid args `id` for command `tts_remove_voice`: command tts_remove_voice missing required key id"},
      {"tts_install_voice",
       {{"id", false}},
       "invalid args `id` for command `tts_install_voice`: invalid type: boolean, expected a string"},
  };
  // The command and its arguments are streamed into any failure, so the failing case can be told
  // apart from the others.
  for (const auto& c : cases) EXPECT_EQ(app_->invoke(c.command, c.args).error(), c.error) << c.command << c.args;
}

TEST_F(Commands, SpeechStubs) {
  // Listing voices answers an empty array, and the same on a second call.
  EXPECT_EQ(app_->invoke("tts_list_voices").value(), Json::array());
  EXPECT_EQ(app_->invoke("tts_list_voices").value(), Json::array());
  // A whole-number speed of 1 passes the f32 check that the text "fast" fails in ArgumentTexts;
  // synthesizing, removing and installing a voice all fail with one fixed text.
  EXPECT_EQ(app_->invoke("tts_synthesize", {{"id", "a"}, {"text", "b"}, {"speed", 1}, {"lang", "ko"}}).error(),
            "TTS 없는 진단 빌드");
  EXPECT_EQ(app_->invoke("tts_remove_voice", {{"id", "v"}}).error(), "TTS 없는 진단 빌드");
  EXPECT_EQ(app_->invoke("tts_install_voice", {{"id", "v"}}).error(), "TTS 없는 진단 빌드");
}

TEST_F(Commands, PickImage) {
  // The eight-byte PNG signature. The cases below show the kind of image is decided by the bytes,
  // not by the ".png" name.
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Case {
    std::string name, bytes;
    std::optional<std::string> answer_prefix, error;
  };
  // A file of exactly kImageCap bytes, made of the signature followed by filler. The cap itself is
  // accepted, and over.png, one byte longer, is refused.
  std::string exact = png + std::string(kImageCap - png.size(), 'x');
  // An answer is a data URL. PNG content begins with the base64 of the signature, and SVG text
  // under a .png name is answered as image/svg+xml. Plain text and an empty file are refused as
  // not images.
  const Case cases[] = {
      {"exact.png", exact, "data:image/png;base64,iVBORw0KG", std::nullopt},
      {"over.png", exact + "x", std::nullopt, "이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요."},
      {"text.png", "hello there", std::nullopt, "이미지 파일이 아닙니다."},
      {"empty.png", "", std::nullopt, "이미지 파일이 아닙니다."},
      {"vector.png", "<svg/>", "data:image/svg+xml;base64,PHN2Zy8+", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root_.path() / c.name, c.bytes);
    // Each round scripts one pick, which the pick_image call that follows consumes.
    app_->script_pick(std::optional<fs::path>(root_.path() / c.name));
    auto r = app_->invoke("pick_image");
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      // rfind with a start of 0 only tests for a prefix, and gives 0 when the answer begins with
      // it.
      EXPECT_EQ(r.value().get<std::string>().rfind(*c.answer_prefix, 0), 0u);
    }
  }
  EXPECT_EQ(app_->invoke("pick_image").value(), nullptr);  // nothing scripted: cancelled
  // A picker failure is passed on unchanged as the command's error text.
  app_->script_pick(base::err("picker broke"));
  EXPECT_EQ(app_->invoke("pick_image").error(), "picker broke");
  // A path that does not exist is reported as a read failure: the fixed prefix is followed by the
  // system's text.
  app_->script_pick(std::optional<fs::path>(root_.path() / "missing.png"));
  EXPECT_EQ(app_->invoke("pick_image").error().rfind("이미지를 읽지 못했습니다: ", 0), 0u);

  // The first recorded request carries the image filter's name and its five extensions.
  auto filters = app_->picker_requests();
  ASSERT_FALSE(filters.empty());
  EXPECT_EQ(filters[0].name, "이미지");
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));
}

// A huge pick is refused by its size before anything is read.
TEST_F(Commands, PickImageChecksSizeBeforeReading) {
  fs::path huge = root_.path() / "huge.png";
  write_file(huge, "\x89PNG");
  // Resizing to 2^40 bytes (one tebibyte) leaves a sparse file, so the test needs no real disk
  // space.
  fs::resize_file(huge, uint64_t{1} << 40);  // sparse
  EXPECT_EQ(image_data_url(huge).error(), "이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");
}

// A pick that cannot be read is told as a read failure, with the system's text, not as a
// file that is no image.
TEST_F(Commands, PickImageReportsAReadFailure) {
  // A directory with an image's name; reading it fails with EISDIR, and that error's system text
  // ends the message.
  fs::create_directories(root_.path() / "folder.png");
  EXPECT_EQ(image_data_url(root_.path() / "folder.png").error(),
            "이미지를 읽지 못했습니다: " + base::os_error_text(EISDIR));
}

TEST_F(Commands, PickPublicationRecordsThePath) {
  fs::path book = root_.path() / "picked.epub";
  write_file(book, testing::fixture_epub());
  // Two picks are scripted for three calls. The first two calls get the book's path, and the
  // third, with nothing left, answers null as a cancel.
  app_->script_pick(std::optional<fs::path>(book));
  app_->script_pick(std::optional<fs::path>(book));
  EXPECT_EQ(app_->invoke("pick_publication", {{"extensions", {"epub", "vireo"}}}).value(), book.native());
  EXPECT_EQ(app_->invoke("pick_publication", {{"extensions", Json::array()}}).value(), book.native());
  EXPECT_EQ(app_->invoke("pick_publication", {{"extensions", Json::array()}}).value(), nullptr);
  // The same path picked twice is recorded only once.
  EXPECT_EQ(app_state(*app_).picked.paths.size(), 1u);

  auto filters = app_->picker_requests();
  // A request is recorded for each of the three calls, the cancelled one included; an empty
  // extension list asks with no extensions.
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, "책");
  EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"epub", "vireo"}));
  EXPECT_TRUE(filters[1].extensions.empty());

  // The picked path then opens with open_epub, which answers the book server's base URL.
  auto opened = app_->invoke("open_epub", {{"path", book.native()}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value(), book_base_url());
}

TEST_F(Commands, OtherPartsBodiesAreReached) {
  // "sha" absent and null are alike: both reach the download, which cannot connect.
  auto absent = app_->invoke("open_epub_url", {{"url", "http://127.0.0.1:1/b.epub"}});
  auto null = app_->invoke("open_epub_url", {{"url", "http://127.0.0.1:1/b.epub"}, {"sha", nullptr}});
  ASSERT_FALSE(absent.ok());
  ASSERT_FALSE(null.ok());
  // The transfer library's text names the time the attempt took, which differs run to run.
  const std::regex elapsed(R"(after \d+ ms)");
  EXPECT_EQ(std::regex_replace(absent.error(), elapsed, "after N ms"),
            std::regex_replace(null.error(), elapsed, "after N ms"));

  ::unsetenv("TRACK_SERVER");
  // With TRACK_SERVER unset, upload_events fails with the unset-server text.
  EXPECT_EQ(app_->invoke("upload_events", {{"batch", "[]"}}).error(), "TRACK_SERVER 미설정");
  // No page or deep link was given at launch, so both launch questions answer null.
  EXPECT_EQ(app_->invoke("initial_page").value(), nullptr);
  EXPECT_EQ(app_->invoke("initial_deep_link").value(), nullptr);

  // Wiping answers an array and removes the books folder, and then the application exits by
  // itself. The loop polls every 10 ms for up to 200 rounds, about two seconds, and expects an
  // exit code of 0.
  auto wiped = app_->invoke("wipe_app_data");
  ASSERT_TRUE(wiped.ok()) << wiped.error();
  EXPECT_TRUE(wiped.value().is_array());
  EXPECT_FALSE(fs::exists(books_));
  for (int i = 0; i < 200 && !app_->exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(app_->exit_code(), 0);
}

}  // namespace
}  // namespace app
