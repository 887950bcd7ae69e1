// The parts of the ZIP-over-HTTP exchange that need no server: reading the remote-archive
// request, the header lines sent, the file length read from response headers, and the
// write function's refusal of what doesn't fit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "engine/remote/str_exception.h"
#include "engine/remote/http_exchange.h"
#include "engine/remote/remote_request.h"

namespace vro {
namespace {

// The full request checks four rules at once: the member "x" is ignored, the number 7 becomes the
// text "7", the headers come out sorted by name (A-Token, X-B, X-N) whatever their order in the
// text, and each is joined as "Name: value".
TEST(RemoteRequestTest, ReadsMembersWithTheirDefaults) {
  const RemoteRequest full = ParseRemoteRequest(
      R"({"url":"http://h/a.epub","method":"POST","body":"k=v","headers":{"X-B":"2","A-Token":"t","X-N":7},"x":1})");
  EXPECT_EQ(full.url, "http://h/a.epub");
  EXPECT_EQ(full.method, "POST");
  EXPECT_EQ(full.body, "k=v");
  EXPECT_EQ(full.header_lines, (std::vector<std::string>{"A-Token: t", "X-B: 2", "X-N: 7"}));

  // Leading blanks before the object are still valid JSON, and missing members take the struct's
  // defaults.
  const RemoteRequest plain = ParseRemoteRequest(R"(  {"url":"http://h/a.epub"})");
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.body, "");
  EXPECT_TRUE(plain.header_lines.empty());
}

TEST(RemoteRequestTest, RefusesUnusableRequests) {
  struct Case {
    const char* text;
    const char* message;  // StrException text; null for jsoncpp's own exception
  };
  const Case cases[] = {
      {"not json", "invalid json format input parameter"},
      {"", "invalid json format input parameter"},
      {R"({"method":"GET"})", "invalid empty url input parameter"},
      {R"({"url":""})", "invalid empty url input parameter"},
      {"null", "invalid empty url input parameter"},
      {R"({"url":"http://h/a","method":"GET /x HTTP/1.1\r\nX: y"})", "invalid method input parameter"},
      {R"({"url":"http://h/a","headers":{"A":"b\r\nInjected: yes"}})", "invalid headers input parameter"},
      {R"({"url":"http://h/a","headers":{"A\nInjected":"yes"}})", "invalid headers input parameter"},
      {R"({"url":"http://h/a","headers":{"A":"b\u0000c"}})", "invalid headers input parameter"},
      {R"(["http://h/a.epub"])", nullptr},
      {R"({"url":["http://h/a.epub"]})", nullptr},
      {R"({"url":"http://h/a","headers":["A: b"]})", nullptr},
      {R"({"url":"http://h/a","headers":{"A":{"b":1}}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.message != nullptr) {
      try {
        ParseRemoteRequest(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const StrException& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    } else {
      // These cases must throw Json::Exception itself. A StrException here would escape the check
      // and fail the test.
      EXPECT_THROW(ParseRemoteRequest(c.text), Json::Exception);
    }
  }
}

// The request's own lines keep their order. Range follows them only when a range is given.
// "Connection:keep-alive", written without a space, is always last.
TEST(RequestHeaderLinesTest, OwnHeadersThenRangeThenKeepAlive) {
  RemoteRequest request{"http://h/a"};
  request.header_lines = {"A: 1", "B: 2"};
  EXPECT_EQ(RequestHeaderLines(request, "5-9"),
            (std::vector<std::string>{"A: 1", "B: 2", "Range: bytes=5-9", "Connection:keep-alive"}));
  // An empty range adds no Range line.
  EXPECT_EQ(RequestHeaderLines(RemoteRequest{"http://h/a"}, ""), (std::vector<std::string>{"Connection:keep-alive"}));
}

TEST(ContentLengthTest, ReadsTheLengthOfTheWholeFileFromTheLastResponse) {
  struct Case {
    const char* headers;
    std::int64_t length;
  };
  // The cases fix the rules. Only the last response after redirects counts. A Content-Range total
  // wins over Content-Length. Header names match in any case, and blanks around the value are
  // trimmed. A total of "*", a missing total, a negative value, trailing junk or a missing colon
  // all give -1. A value without a line end still counts. X-Content-Length does not match
  // Content-Length.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 11\r\nContent-Range: bytes 0-10/5000\r\n\r\n", 5000},
      {"HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-10/5000\r\ncontent-length: 11\r\n\r\n", 5000},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:77\r\n\r\n", 77},
      {"HTTP/1.1 200 OK\r\nContent-Length: \t 9 \r\n\r\n", 9},
      // A redirect's own length is not the file's.
      {"HTTP/1.1 302 Found\r\nContent-Length: 5\r\nLocation: /b\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n",
       900},
      {"HTTP/1.1 302 Found\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", -1},
      {"", -1},
      // The part's length is no file length when the total is unknown or unreadable.
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-10/*\r\nContent-Length: 11\r\n\r\n", -1},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-10\r\nContent-Length: 11\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length 12\r\n\r\n", -1},
      // No line end after the value.
      {"HTTP/1.1 200 OK\r\nContent-Length: 12", 12},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(getContentLength(c.headers), c.length);
  }
}

TEST(WriteMemoryCallbackTest, AppendsAndRefusesWhatCannotBeHeld) {
  ResponseBuffer buffer;
  char bytes[] = {'a', '\0', 'b'};
  // Bytes are appended by count, so the NUL in the middle is kept.
  EXPECT_EQ(WriteMemoryCallback(bytes, 1, 3, &buffer), 3u);
  EXPECT_EQ(buffer, std::string("a\0b", 3));
  // 0 makes curl fail the transfer instead of ending the process.
  EXPECT_EQ(WriteMemoryCallback(bytes, 1, buffer.max_size(), &buffer), 0u);
  // SIZE_MAX / 2 times 3 overflows size_t, so the product must be checked before it is used as a
  // length.
  EXPECT_EQ(WriteMemoryCallback(bytes, SIZE_MAX / 2, 3, &buffer), 0u);
  // Neither refused call changed the buffer.
  EXPECT_EQ(buffer.size(), 3u);
}

}  // namespace
}  // namespace vro
