/*
 * Tests open_packaged_manifest, which opens a ZIP whose manifest.json is a web-publication
 * manifest and returns a Book holding the rewritten manifest and a positions list. open_package
 * builds every archive with the same two content entries, c1.xhtml of 3,000 bytes and "c 2.html"
 * of 100, so position counts depend only on the readingOrder given. The tests cover how the links
 * array is rewritten with the server's two links appended, that other members survive in sorted
 * compact form, when positions are built, and which errors come back.
 */
#include "vizavev/formats/packaged.h"

#include <gtest/gtest.h>

#include <string>

#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;
using testing::open_zip_fixture;

// The two links every opened manifest ends with, in this order and serialized with sorted keys.
// Expected arrays append them after whatever was kept.
const std::string kServerLinks =
    R"({"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
    R"({"href":"positions.json","rel":"http://readium.org/position-list","type":"application/vnd.readium.position-list+json"})";

base::Result<Book> open_package(const std::string& manifest_json) {
  // The space in "c 2.html" means a readingOrder href must be percent-decoded, as in
  // "c%202.html#x", to reach this entry.
  auto fixture = open_zip_fixture(ZipWriter()
                                      .add("manifest.json", manifest_json)
                                      .add("c1.xhtml", std::string(3000, 'x'))
                                      .add("c 2.html", std::string(100, 'y')));
  // A fresh account per call, so no test spends another's budget.
  base::OpenAccount account;
  return open_packaged_manifest(fixture.archive, fixture.path, account);
}

// Only the links whose "rel" is the string "self" or the position-list relation give way
// to the server's; every other element of the array stays as it is, whatever it holds.
TEST(OpenPackagedManifest, DropsOnlyStringRelsOfTheServerLinks) {
  struct Case {
    const char* links_members;
    const char* kept;  // the elements before the server's links
  };
  // Kept elements are written as the serializer prints them, compact with sorted keys, so
  // {"rel":"alternate","href":"b"} appears as {"href":"b","rel":"alternate"}. Only exact string
  // rels are dropped: ["self"], 5, "Self" and "self " all stay.
  const Case cases[] = {
      {R"("links":[{"rel":"self","href":"a"},{"rel":"http://readium.org/position-list"},{"rel":"alternate","href":"b"}])",
       R"({"href":"b","rel":"alternate"},)"},
      {R"("links":[{"rel":["self"]},{"href":"x"},"text",3,{"rel":5},{"rel":"Self"}])",
       R"({"rel":["self"]},{"href":"x"},"text",3,{"rel":5},{"rel":"Self"},)"},
      {R"("links":[])", ""},
      // A rel written with an escape is still the string "self".
      {R"("links":[{"rel":"s\u0065lf"},{"rel":"self "}])", R"({"rel":"self "},)"},
      // Commas and brackets inside the elements, in strings or nested values.
      {R"("links":[{"z":[1,{"b":[2,3]}],"rel":"x"},"a,]b",{"rel":"self","t":"],["},[[],{}]])",
       R"({"rel":"x","z":[1,{"b":[2,3]}]},"a,]b",[[],{}],)"},
      // A later "links" member replaces an earlier one.
      {R"("links":[{"rel":"self"},{"href":"a"},{"href":"b"}],"links":[{"href":"c"},{"rel":"self"}])",
       R"({"href":"c"},)"},
      {R"("links":[{"rel":"self"},{"href":"a"}],"links":[])", ""},
  };
  // Each case is wrapped with a one-item readingOrder so the open succeeds and only links varies.
  for (const auto& c : cases) {
    auto book = open_package(std::string("{") + c.links_members +
                             R"(,"readingOrder":[{"href":"c1.xhtml","type":"text/html"}]})");
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["links"]), "[" + std::string(c.kept) + kServerLinks + "]")
        << c.links_members;
  }
}

// A links member that is not an array, or no links at all, leaves only the server's two links.
// Every other member comes back unchanged, reordered by key, including custom's inner object.
TEST(OpenPackagedManifest, ReplacesTheLinksAndKeepsEverythingElse) {
  struct Case {
    const char* links_member;  // "" for none
    std::string links;
  };
  const Case cases[] = {
      {R"("links": [{"rel": "self", "href": "old"}, {"rel": "http://readium.org/position-list"}, {"href": "k"}],)",
       R"([{"href":"k"},)" + kServerLinks + "]"},
      {R"("links": [{"rel": ["self"], "href": "arr"}],)", R"([{"href":"arr","rel":["self"]},)" + kServerLinks + "]"},
      {R"("links": "x",)", "[" + kServerLinks + "]"},
      {R"("links": {"rel": "self"},)", "[" + kServerLinks + "]"},
      {"", "[" + kServerLinks + "]"},
  };
  for (const auto& c : cases) {
    auto book = open_package(std::string("{") + c.links_member + R"(
      "metadata": {"title": "T", "zz": [1, 2]},
      "readingOrder": [{"href": "c1.xhtml", "type": "application/xhtml+xml"}],
      "toc": [{"href": "c1.xhtml#a", "title": "A"}], "resources": [{"href": "s.css"}], "custom": {"b": 1, "a": 2}})");
    ASSERT_TRUE(book.ok()) << book.error();
    // The book's source is the ZipSource alternative, read from the archive itself.
    EXPECT_TRUE(std::holds_alternative<ZipSource>(book->source));
    EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["links"]), c.links) << c.links_member;
    EXPECT_EQ(
        book->manifest,
        R"({"custom":{"a":2,"b":1},"links":)" + c.links +
            R"(,"metadata":{"title":"T","zz":[1,2]},"readingOrder":[{"href":"c1.xhtml","type":"application/xhtml+xml"}],)"
            R"("resources":[{"href":"s.css"}],"toc":[{"href":"c1.xhtml#a","title":"A"}]})");
  }
}

// Positions are built only when every readingOrder element is an object whose type is the exact
// string "application/xhtml+xml" or "text/html". A missing, upper-case, array or audio type, or a
// bare string element, gives zero positions.
TEST(OpenPackagedManifest, BuildsPositionsOnlyForAllHtmlReadingOrders) {
  struct Case {
    const char* reading_order;
    int total;
  };
  const Case cases[] = {
      {R"([{"href": "c1.xhtml", "type": "application/xhtml+xml"}, {"href": "c%202.html#x", "type": "text/html"}])",
       3},
      {R"([{"href": "c1.xhtml", "type": "application/xhtml+xml"}, {"href": "a.mp3", "type": "audio/mpeg"}])", 0},
      {R"([{"href": "c1.xhtml", "type": "application/xhtml+xml"}, {"href": "c 2.html"}])", 0},
      {R"([{"href": "c1.xhtml", "type": "TEXT/HTML"}])", 0},
      {R"([{"href": "c1.xhtml", "type": ["text/html"]}])", 0},
      {R"(["c1.xhtml"])", 0},
  };
  for (const auto& c : cases) {
    auto book = open_package(std::string(R"({"readingOrder": )") + c.reading_order + "}");
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(testing::positions_of(book->positions)["total"], c.total) << c.reading_order;
    // The "total" member and the length of the positions array must agree.
    EXPECT_EQ(testing::positions_of(book->positions)["positions"].size(), static_cast<size_t>(c.total))
        << c.reading_order;
  }
  auto book = open_package(
      R"({"readingOrder": [{"href": "c1.xhtml", "type": "application/xhtml+xml"}, {"href": "c%202.html#x", "type": "text/html"}]})");
  ASSERT_TRUE(book.ok());
  // The third position belongs to the second item and keeps its href as written, escape and
  // fragment included.
  EXPECT_EQ(testing::positions_of(book->positions)["positions"][2]["href"], "c%202.html#x");
}

// Parsable input without a non-empty readingOrder array, null included, gets the readingOrder
// error. A non-object top-level value gets the fixed parse message. A BOM, trailing data,
// truncated text and 200-deep nesting are parse failures whose detail varies.
TEST(OpenPackagedManifest, RefusesBadManifests) {
  struct Case {
    std::string json;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  const Case cases[] = {
      {R"({"readingOrder": []})", "readingOrder 비어 있음"},
      {R"({"metadata": {}})", "readingOrder 비어 있음"},
      {R"({"readingOrder": {}})", "readingOrder 비어 있음"},
      {"null", "readingOrder 비어 있음"},
      {"[]", "manifest.json 파싱 실패: top-level value is not an object"},
      {R"("text")", "manifest.json 파싱 실패: top-level value is not an object"},
      {"12", "manifest.json 파싱 실패: top-level value is not an object"},
      {"true", "manifest.json 파싱 실패: top-level value is not an object"},
      {"\xEF\xBB\xBF{}", "manifest.json 파싱 실패: "},
      {"{} []", "manifest.json 파싱 실패: "},
      {"{\"readingOrder\": [", "manifest.json 파싱 실패: "},
      {std::string(200, '[') + std::string(200, ']'), "manifest.json 파싱 실패: "},
  };
  for (const auto& c : cases) {
    auto book = open_package(c.json);
    ASSERT_FALSE(book.ok()) << c.json;
    // An expected text ending in ": " is a prefix, and the parser's own non-empty detail must
    // follow it.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(book.error().starts_with(c.error)) << c.json << " -> " << book.error();
      EXPECT_GT(book.error().size(), c.error.size()) << c.json;
    } else {
      EXPECT_EQ(book.error(), c.error) << c.json;
    }
  }
}

// The entry name is case-sensitive, so "Manifest.json" does not count, and the archive's not-found
// text is passed through as is.
TEST(OpenPackagedManifest, PassesTheReadErrorOfAMissingManifest) {
  auto fixture = open_zip_fixture(ZipWriter().add("Manifest.json", "{}"));
  base::OpenAccount account;
  auto book = open_packaged_manifest(fixture.archive, fixture.path, account);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error(), "entry 'manifest.json' not found: specified file not found in archive");
}

}  // namespace
}  // namespace vizavev::formats
