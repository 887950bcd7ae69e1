// Form-urlencoded pairs, origins, and the component accessors where they tell apart
// what the wpt vectors cannot (absent versus empty host, query and fragment).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/url.h"

namespace base::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pieces come out in input order with repeated names kept. Empty pieces between '&' are dropped,
// and a piece without '=' gets an empty value. Only the first '=' splits a piece. '+' turns into a
// space before escapes are decoded, so "%2B" still yields '+'. Malformed escapes such as "%zz" or
// a trailing "%4" stay as literal text.
TEST(FormUrlencoded, ParsesPairsInOrder) {
  const struct {
    std::string input;
    Pairs expected;
  } cases[] = {
      {"", {}},
      {"a=b&c=d&a=e", {{"a", "b"}, {"c", "d"}, {"a", "e"}}},
      {"&&a&&b=&", {{"a", ""}, {"b", ""}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"x+y=1+2%2B3", {{"x y", "1 2+3"}}},
      {"%41%zz=%&b=%4", {{"A%zz", "%"}, {"b", "%4"}}},
      // Invalid UTF-8 after decoding: each maximal bad subpart becomes one U+FFFD.
      {"k=%FF%E2%98x", {{"k", "\xEF\xBF\xBD\xEF\xBF\xBDx"}}},
      // A byte order mark is kept as text.
      {"%EF%BB%BFa=1",
       {{"\xEF\xBB\xBF"
         "a",
         "1"}}},
      {"url=https%3A%2F%2Fe.com%2Fm.json%23old&loc=c3", {{"url", "https://e.com/m.json#old"}, {"loc", "c3"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_form_urlencoded(c.input), c.expected) << c.input;
  }
}

// The scheme comes back lower-cased. query() still holds the percent-encoded text, so decoding the
// pairs recovers the nested URL whole, its own "?x=1" included. The '+' in u becomes the space
// between the two decoded words.
TEST(FormUrlencoded, ReadsTheQueryOfAParsedUrl) {
  const auto url = Url::parse("VireoViewer://open?page=https%3A%2F%2Fa.example%2F%3Fx%3D1&u=%ED%95%9C+%EA%B8%80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "vireoviewer");
  // value() cannot throw here, as the input has a '?'.
  EXPECT_EQ(parse_form_urlencoded(url->query().value()), (Pairs{{"page", "https://a.example/?x=1"}, {"u", "한 글"}}));
}

TEST(Origin, SerialisesTheAsciiOrigin) {
  // The tuple origin differs only for the hosts of custom schemes, which the web view
  // gives origins of their own ("app://localhost") where the URL Standard says "null".
  const struct {
    std::string input;
    std::string origin;
    std::string tuple_origin;
  } cases[] = {
      {"HTTPS://Example.COM:443/path/?q#f", "https://example.com", "https://example.com"},
      {"https://example.com", "https://example.com", "https://example.com"},
      {"https://user:pw@example.com:8443/", "https://example.com:8443", "https://example.com:8443"},
      {"http://example.com:80/", "http://example.com", "http://example.com"},
      {"http://example.com:8080", "http://example.com:8080", "http://example.com:8080"},
      {"ws://h:80/", "ws://h", "ws://h"},
      {"wss://h:444/", "wss://h:444", "wss://h:444"},
      {"ftp://h:21/", "ftp://h", "ftp://h"},
      {"http://127.1/", "http://127.0.0.1", "http://127.0.0.1"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080", "http://[::1]:8080"},
      {"http://app.localhost/index.html?x=1#top", "http://app.localhost", "http://app.localhost"},
      {"blob:https://e.example/0d3f", "https://e.example", "null"},
      {"blob:app://localhost/0d3f", "null", "null"},
      {"blob:file:///x", "null", "null"},
      {"file:///home/u/a.epub", "null", "null"},
      {"file://server/share/a.epub", "null", "null"},
      {"epub://localhost/token/ch1.xhtml", "null", "epub://localhost"},
      {"app://localhost/index.html?x=1#top", "null", "app://localhost"},
      {"app://localhost", "null", "app://localhost"},
      {"App://u:p@LocalHost:8080/a/../b", "null", "app://localhost:8080"},
      {"app://localhost.evil/", "null", "app://localhost.evil"},
      {"app:///index.html", "null", "null"},
      {"app:/index.html", "null", "null"},
      {"data:text/html,x", "null", "null"},
      {"about:blank", "null", "null"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
    EXPECT_EQ(url->tuple_origin(), c.tuple_origin) << c.input;
  }
}

TEST(UrlParts, TellAbsentFromEmpty) {
  const struct {
    std::string input;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    bool opaque;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  } cases[] = {
      {"http://h/p", "h", std::nullopt, "/p", false, std::nullopt, std::nullopt},
      {"http://h:8080/p?#", "h", 8080, "/p", false, "", ""},
      {"https://h:443?a=1#x", "h", std::nullopt, "/", false, "a=1", "x"},
      {"file:///tmp/a b", "", std::nullopt, "/tmp/a%20b", false, std::nullopt, std::nullopt},
      {"file://localhost/x", "", std::nullopt, "/x", false, std::nullopt, std::nullopt},
      {"sc:///x", "", std::nullopt, "/x", false, std::nullopt, std::nullopt},
      {"sc:/x", std::nullopt, std::nullopt, "/x", false, std::nullopt, std::nullopt},
      {"mailto:a@b?subject=x", std::nullopt, std::nullopt, "a@b", true, "subject=x", std::nullopt},
      {"epub://localhost:1/a/../b", "localhost", 1, "/b", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->path(), c.path) << c.input;
    EXPECT_EQ(url->has_opaque_path(), c.opaque) << c.input;
    EXPECT_EQ(url->query(), c.query) << c.input;
    EXPECT_EQ(url->fragment(), c.fragment) << c.input;
  }
}

// A fragment-only reference keeps the base's query. A scheme-relative one takes only the base's
// scheme and gets the path "/". A relative reference with no base fails to parse.
TEST(UrlParts, ResolvesAgainstABase) {
  const auto base = Url::parse("https://h.example/books/a/index.html?x#y");
  ASSERT_TRUE(base);
  EXPECT_EQ(Url::parse("../b/c.epub", *base)->href(), "https://h.example/books/b/c.epub");
  EXPECT_EQ(Url::parse("//other.example", *base)->href(), "https://other.example/");
  EXPECT_EQ(Url::parse("#z", *base)->href(), "https://h.example/books/a/index.html?x#z");
  EXPECT_FALSE(Url::parse("../b"));
}

// Invalid bytes in the path, query or fragment each become U+FFFD and are then percent-encoded as
// %EF%BF%BD. An invalid byte in a special URL's host makes the whole parse fail instead.
TEST(UrlParts, ReadsInvalidUtf8AsReplacementCharacters) {
  const auto url = Url::parse("http://h/a\xFF?\xC3#\xE2\x98");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://h/a%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(Url::parse("http://\xFF/"));
}

// Without IDNA, a special URL whose domain is not ASCII fails instead of being read
// under another name; opaque hosts of other schemes are only percent-encoded.
TEST(UrlParts, RefusesNonAsciiDomains) {
  // Raw and percent-encoded non-ASCII hosts fail alike, as does a file host. So does a host
  // holding a character that name mapping could have removed.
  for (const char* input : {"http://\xC3\xA9.example/", "https://%C3%A9.example/", "file://\xC3\xA9/x",
                            "http://a\xC2\xAD"
                            "b/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
  // The parse is dereferenced unchecked because a non-special scheme's host is kept, with its
  // non-ASCII bytes percent-encoded.
  EXPECT_EQ(Url::parse("sc://\xC3\xA9/")->host(), "%C3%A9");
}

// Replacing one component rebuilds the URL: the new text cannot reach into another
// component, and the result is canonical.
TEST(UrlReplace, KeepsTheNewTextInItsComponent) {
  const struct {
    std::string input;
    std::string path;
    std::string href;
  } paths[] = {
      {"http://h/a?q#f", "/b/./c d", "http://h/b/c%20d?q#f"},
      {"http://h/a", "x?y#z", "http://h/x%3Fy%23z"},
      {"HTTP://h/a", "\\b\\c", "http://h/b/c"},
      // Without a host, a path starting with "//" must not read as one.
      {"sc:/a", "//x/y", "sc:/.//x/y"},
      {"urn:isbn:1", "isbn:1/c?#", "urn:isbn:1/c%3F%23"},
      {"sc:a", "b  c ", "sc:b  c%20"},
      {"urn:", "/c", "urn:/c"},
  };
  // The new path is read as a path alone. "?" and "#" become %3F and %23, a special URL's
  // backslashes become slashes, and dot segments collapse. For "sc:/a", the prefix "/." keeps
  // "//x" from being read as a host. In an opaque path only the trailing space is encoded.
  for (const auto& c : paths) {
    EXPECT_EQ(Url::parse(c.input)->with_path(c.path).href(), c.href) << c.input;
  }

  // value() throws if the parse fails, which would surface as a test error.
  const auto url = Url::parse("https://u:p@h/a?q#old").value();
  // A '#' inside the new fragment stays literal, while the space is encoded.
  EXPECT_EQ(url.with_fragment("n w#2").href(), "https://u:p@h/a?q#n%20w#2");
  // An empty fragment drops the '#' with it.
  EXPECT_EQ(url.with_fragment("").href(), "https://u:p@h/a?q");
  // ':', '@' and '/' in the credentials are encoded, so they cannot end the user info or the host
  // early.
  EXPECT_EQ(url.with_credentials("a:b", "@/").href(), "https://a%3Ab:%40%2F@h/a?q#old");
  // Empty credentials remove the user info and its '@' altogether.
  EXPECT_EQ(url.with_credentials("", "").href(), "https://h/a?q#old");
  // A file URL takes no credentials and comes back unchanged.
  EXPECT_EQ(Url::parse("file:///x")->with_credentials("u", "p").href(), "file:///x");
}

// Leading spaces and tabs are skipped. A scheme must then start with a letter, go on with letters,
// digits, '+', '-' or '.', and end at ':'. So "1a:b", ":x", "a b:c" and "a/b:c" are refused.
TEST(UrlText, StartsWithScheme) {
  for (const char* text : {"urn:x", "HTTP://h", " \tsc+v-1.2:", "a:"}) {
    EXPECT_TRUE(starts_with_scheme(text)) << text;
  }
  for (const char* text : {"", "title", "../a:b", "1a:b", ":x", "a b:c", "a/b:c"}) {
    EXPECT_FALSE(starts_with_scheme(text)) << text;
  }
}

}  // namespace
}  // namespace base::url
