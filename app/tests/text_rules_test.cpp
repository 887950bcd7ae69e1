// The small pure rules of the application: token, paths, error texts, image sniffing.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "app/library/book_url.h"
#include "app/texts/error_text.h"
#include "app/library/image_mime.h"
#include "app/library/path_compare.h"

namespace app {
namespace {

TEST(ProcessToken, FixedHexTokenAndBaseUrl) {
  const std::string base = book_base_url();
  EXPECT_EQ(base.size(), 50u);
  EXPECT_TRUE(std::regex_match(base, std::regex("epub://localhost/[0-9a-f]{32}/")));
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the token at the same moment; each must get the token that a later call
  // returns, so the token is made once and then kept for the whole process.
  for (auto& s : seen) threads.emplace_back([&s] { s = process_token(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, process_token());
  EXPECT_EQ(book_base_url(), base);
}

TEST(PathCompare, ComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated slashes, a trailing slash and an interior . are ignored, while a leading . and a ..
  // both count as components, so paths that point to the same place can still compare unequal.
  const Case cases[] = {
      {"/data/books/a.epub", "/data/books/a.epub", true},
      {"/data//books/a.epub", "/data/books/a.epub", true},
      {"/data/books/", "/data/books", true},
      {"/data/./books/a.epub", "/data/books/a.epub", true},
      {"./a.epub", "a.epub", false},                                 // a leading "." counts
      {"/data/books/../books/a.epub", "/data/books/a.epub", false},  // ".." is a name
      {"/data/books/a.epub", "data/books/a.epub", false},
      {"/data/books/A.epub", "/data/books/a.epub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
  // Matches whole components: booksx does not start with books, and a path shorter than the prefix
  // never matches.
  EXPECT_TRUE(path_starts_with("/d/books//x.epub", "/d/books/"));
  EXPECT_TRUE(path_starts_with("/d/books/../etc/passwd", "/d/books"));  // prefix only; ".." refused elsewhere
  EXPECT_FALSE(path_starts_with("/d/booksx/x.epub", "/d/books"));
  EXPECT_FALSE(path_starts_with("/d", "/d/books"));
}

// Damaged content is told by its kind, whatever its text says; the network sentence, which
// only arrives inside texts from outside, by a piece of itself.
TEST(UserMessage, FixedSentencesByKind) {
  const std::string damaged =
      "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요.";
  const std::string unreachable =
      "서버에 연결하지 못했습니다. 서버가 켜져 있는지 확인하고, 이 기기의 설정에서 개인정보 보호 및 보안의 "
      "로컬 네트워크 항목에 이 앱이 허용돼 있는지도 확인한 뒤 다시 열어 주세요.";
  using base::ErrorKind;
  // The kind is checked first: any kDamagedContent text, even an empty one or one holding the
  // network fragment, gets the damaged sentence. For kOther, only a text holding that fragment
  // gets the unreachable sentence, and any other text gives nullopt.
  const struct {
    ErrorKind kind;
    std::string text;
    std::optional<std::string> message;
  } cases[] = {
      {ErrorKind::kDamagedContent, "resource truncated: read 10 of declared 20 bytes", damaged},
      {ErrorKind::kDamagedContent, "vireo_epub_read rc=4: resource produced no data after filtering", damaged},
      {ErrorKind::kDamagedContent, "", damaged},
      {ErrorKind::kDamagedContent, "xx 로컬 네트워크 항목에 이 앱이 허용돼 yy", damaged},  // the kind comes first
      {ErrorKind::kOther, "xx 로컬 네트워크 항목에 이 앱이 허용돼 yy", unreachable},
      {ErrorKind::kOther, "resource truncated: read 10 of declared 20 bytes", std::nullopt},
      {ErrorKind::kOther, "vireo_epub_read rc=4: resource produced no data after filtering", std::nullopt},
      {ErrorKind::kOther, "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)", std::nullopt},
      {ErrorKind::kOther, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(user_message_for_error(c.kind, c.text), c.message);
  }
}

TEST(ImageMime, SignatureTable) {
  using namespace std::string_literals;
  // JPEG needs all three signature bytes; WebP needs RIFF, four size bytes, WEBP and at least one
  // more byte, 13 in all; SVG is recognised with or without a leading byte order mark. Anything
  // else, the empty string included, is application/octet-stream.
  const std::pair<std::string, std::string> cases[] = {
      {"", "application/octet-stream"},
      {"\xFF\xD8\xFF"s, "image/jpeg"},
      {"\xFF\xD8"s, "application/octet-stream"},
      {"\x89PNG\r\n"s, "image/png"},
      {"GIF89a"s, "image/gif"},
      {"RIFF\0\0\0\0WEBP"s, "application/octet-stream"},  // 12 bytes are not enough
      {"RIFF\0\0\0\0WEBPV"s, "image/webp"},
      {"<svg/>", "image/svg+xml"},
      {"\xEF\xBB\xBF<svg/>"s, "image/svg+xml"},
      {"hello", "application/octet-stream"},
  };
  // Prints only the byte count, since the bytes themselves are binary.
  for (const auto& [bytes, mime] : cases) EXPECT_EQ(image_mime(bytes), mime) << bytes.size();
}

}  // namespace
}  // namespace app
