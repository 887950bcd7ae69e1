/*
 * Tests the LPF audiobook reader through its pieces: ISO duration parsing, text extraction from
 * JSON values, conversion of one item to a link, and whole `open_lpf` runs over in-memory ZIP
 * fixtures. Most tests are case tables: each row pairs an input with the expected result, and
 * failures print the row. The manifest checks compare exact serialized text, so they also fix key
 * order and number formatting.
 */
#include "vizavev/formats/lpf.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;
using testing::open_zip_fixture;

// Builds an archive holding the given `publication.json` and an `a.mp3` entry, then opens it with
// a fresh account, so each call starts from the same state.
base::Result<Book> open_publication(const std::string& publication_json) {
  auto fixture = open_zip_fixture(ZipWriter().add("publication.json", publication_json).add("a.mp3", "ID3"));
  base::OpenAccount account;
  return open_lpf(fixture.archive, fixture.path, account);
}

// The P and T designators must share a case ("pt90s" passes, "pT1M2s" and "Pt5S" fail). Unit
// letters may be any case. A trailing number with no unit adds nothing ("PT1M30" gives 60).
// Negatives, commas, day parts and non-strings are rejected.
TEST(LpfDuration, ParsesTimeDurations) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    base::Json value;
    std::optional<double> seconds;
  };
  // Overflow gives infinity rather than failure: 306 nines as hours is about 1e306 × 3600 ≈
  // 3.6e309, above the double maximum of about 1.8e308. A fraction with 400 zeros underflows to 0.
  const Case cases[] = {
      {"PT1H30M", 5400.0},
      {"pt90s", 90.0},
      {"PT1.5M", 90.0},
      {"PT5.S", 5.0},
      {"PT.5S", 0.5},
      {"PT1m2s", 62.0},
      {"pT1M2s", std::nullopt},
      {"PT1h1m1S", 3661.0},
      {"PT", 0.0},
      {"PT12", 0.0},
      {"PT1M30", 60.0},
      {"P1DT1H", std::nullopt},
      {"PT1,5S", std::nullopt},
      {"PTS", std::nullopt},
      {"PT.S", std::nullopt},
      {"PT1.2.3S", std::nullopt},
      {"Pt5S", std::nullopt},
      {"P", std::nullopt},
      {"", std::nullopt},
      {"PT-5S", std::nullopt},
      {90, std::nullopt},
      {nullptr, std::nullopt},
      {"PT" + std::string(400, '9') + "S", inf},
      {"PT." + std::string(400, '0') + "1S", 0.0},
      {"PT" + std::string(306, '9') + "H", inf},
  };
  for (const auto& c : cases) EXPECT_EQ(lpf_duration_seconds(c.value), c.seconds) << c.value.dump();
}

// A string is returned as is, even when empty. An array yields the first text found in depth-first
// order, skipping non-text entries, so "deep" inside the nested array wins over the later "later".
// An object counts only when its "value" is a plain string; "@value" and a nested value object
// give nothing.
TEST(LpfJsonText, TakesStringsArraysAndValueObjects) {
  struct Case {
    base::Json value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"Title", "Title"},
      {"", ""},
      {base::Json::parse(R"([{"value": "Title A", "language": "en"}, "B"])"), "Title A"},
      {base::Json::parse(R"([1, null, [{"x": 1}, ["deep"]], "later"])"), "deep"},
      {base::Json::parse(R"({"value": "v"})"), "v"},
      {base::Json::parse(R"({"value": {"value": "nested"}})"), std::nullopt},
      {base::Json::parse(R"({"@value": "v"})"), std::nullopt},
      {12, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {base::Json::array(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.value.dump();
}

// Expected links are the writer's output, with keys in sorted order. A bare string becomes an href
// whose type comes from the file extension. An object needs a string "url"; "href" is not
// accepted. Unknown extra keys are dropped.
TEST(LpfLink, ConvertsItemsAndSkipsUnusableOnes) {
  struct Case {
    std::string item;
    const char* link;  // nullptr: skipped
  };
  // A non-string encodingFormat falls back to the extension type (".m4a" gives audio/mp4). An
  // unreadable duration or a non-text name is simply left out. An infinite duration is kept and
  // written as null. An unknown extension gives application/octet-stream.
  const Case cases[] = {
      {R"("chapter1.mp3")", R"({"href":"chapter1.mp3","type":"audio/mpeg"})"},
      {R"({"url": "c.mp3", "encodingFormat": "audio/x-custom", "name": "One", "duration": "PT90S", "extra": 1})",
       R"({"duration":90.0,"href":"c.mp3","title":"One","type":"audio/x-custom"})"},
      {R"({"url": "c.m4a", "encodingFormat": 5, "name": [{"value": "V"}], "duration": "PT1,5S"})",
       R"({"href":"c.m4a","title":"V","type":"audio/mp4"})"},
      {R"({"url": "c.ogg", "name": 12, "duration": 90})", R"({"href":"c.ogg","type":"audio/ogg"})"},
      {R"({"url": "x", "duration": "PT)" + std::string(306, '9') + R"(H"})",
       R"({"duration":null,"href":"x","type":"application/octet-stream"})"},
      {R"({"href": "c.mp3"})", nullptr},
      {R"({"url": 1})", nullptr},
      {"3", nullptr},
      {"null", nullptr},
      {"true", nullptr},
      {R"(["c.mp3"])", nullptr},
  };
  for (const auto& c : cases) {
    const base::Json item = base::Json::parse(c.item);
    auto link = lpf_link(item);
    if (c.link == nullptr) {
      EXPECT_FALSE(link.has_value()) << c.item;
    } else {
      ASSERT_TRUE(link.has_value()) << c.item;
      base::JsonWriter written;
      publication::write_link(written, *link);
      EXPECT_EQ(written.text(), c.link) << c.item;
    }
  }
}

// The output takes only the identifier, the first title, the language and the two lists. The
// author and the given conformsTo are replaced: the profile is always the audiobook one. The item
// without a url and the bare number 7 are dropped. "links" is ignored because "resources" is
// present. No positions are produced for audio.
TEST(OpenLpf, BuildsAnAudiobookManifest) {
  auto book = open_publication(R"({
    "id": "urn:x", "name": [{"value": "Title A", "language": "en"}], "inLanguage": "ko",
    "conformsTo": "https://example.org/other", "author": "ignored",
    "readingOrder": ["a.mp3", {"url": "b.mp3", "duration": "PT1M", "name": "B"}, {"nourl": 1}],
    "resources": [{"url": "cover.jpg", "encodingFormat": "image/jpeg"}, 7],
    "links": [{"url": "ignored.html"}]
  })");
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_TRUE(std::holds_alternative<ZipSource>(book->source));
  EXPECT_EQ(
      book->manifest,
      R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
      R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
      R"({"href":"positions.json","rel":"http://readium.org/position-list","type":"application/vnd.readium.position-list+json"}],)"
      R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/audiobook","identifier":"urn:x",)"
      R"("language":"ko","title":"Title A"},)"
      R"("readingOrder":[{"href":"a.mp3","type":"audio/mpeg"},{"duration":60.0,"href":"b.mp3","title":"B","type":"audio/mpeg"}],)"
      R"("resources":[{"href":"cover.jpg","type":"image/jpeg"}]})");
  EXPECT_EQ(book->positions.text(), R"({"positions":[],"total":0})");
  EXPECT_TRUE(book->generated.empty());
}

// With no string "id", the identifier falls back to the archive path. A non-text name gives
// "Audiobook", but an empty name is kept. A non-string language gives "und". "links" stands in for
// resources only when the "resources" key is absent: a null resources still blocks it. A single
// resources object is not read as a list of one.
TEST(OpenLpf, AppliesTheTitleLanguageIdentifierAndResourceRules) {
  struct Case {
    const char* members;  // added to a valid reading order; no string "id"
    const char* title;
    const char* language;
    const char* resources;
  };
  const Case cases[] = {
      {R"("name": 12)", "Audiobook", "und", "[]"},
      {R"("name": "")", "", "und", "[]"},
      {R"("inLanguage": ["en"], "id": 5)", "Audiobook", "und", "[]"},
      {R"("links": ["l.css"])", "Audiobook", "und", R"([{"href":"l.css","type":"text/css"}])"},
      {R"("resources": null, "links": ["l.css"])", "Audiobook", "und", "[]"},
      {R"("resources": {"url": "x"})", "Audiobook", "und", "[]"},
  };
  for (const auto& c : cases) {
    auto fixture = open_zip_fixture(
        ZipWriter().add("publication.json", std::string(R"({"readingOrder": ["a.mp3"], )") + c.members + "}"));
    base::OpenAccount account;
    auto book = open_lpf(fixture.archive, fixture.path, account);
    ASSERT_TRUE(book.ok()) << c.members << ": " << book.error();
    const base::Json metadata = testing::manifest_of(*book)["metadata"];
    EXPECT_EQ(metadata["title"], c.title) << c.members;
    EXPECT_EQ(metadata["language"], c.language) << c.members;
    EXPECT_EQ(metadata["identifier"], fixture.path) << c.members;
    EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["resources"]), c.resources) << c.members;
    EXPECT_FALSE(testing::manifest_of(*book).contains("toc"));
  }
}

// Unlike resources, a lone readingOrder object or string is wrapped as a one-item list.
TEST(OpenLpf, ReadsASingleReadingOrderItemAsAListOfOne) {
  struct Case {
    const char* reading_order;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"url": "a.mp3", "duration": "PT2S"})", R"([{"duration":2.0,"href":"a.mp3","type":"audio/mpeg"}])"},
      {R"("a.mp3")", R"([{"href":"a.mp3","type":"audio/mpeg"}])"},
  };
  for (const auto& c : cases) {
    auto book = open_publication(std::string(R"({"readingOrder": )") + c.reading_order + "}");
    ASSERT_TRUE(book.ok()) << c.reading_order << ": " << book.error();
    EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["readingOrder"]), c.expected) << c.reading_order;
  }
}

// Every structural problem ends in the same empty-readingOrder error. This covers an order whose
// items all fail conversion, a missing or wrong-typed member, and a top-level value that is not an
// object. Only text the parser rejects gets the parse-failure prefix: trailing text, a leading
// BOM, truncation, and 200 levels of nesting.
TEST(OpenLpf, RefusesBadPublications) {
  struct Case {
    std::string json;
    std::string error_start;
  };
  const Case cases[] = {
      {R"({"readingOrder": [{"href": "a.mp3"}, 3, null]})", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": []})", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": {"href": "a.mp3"}})", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": 3})", "LPF readingOrder 비어 있음"},
      {R"({"name": "x"})", "LPF readingOrder 비어 있음"},
      {R"(["a.mp3"])", "LPF readingOrder 비어 있음"},
      {"null", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": ["a.mp3"]} x)", "publication.json 파싱 실패: "},
      {"\xEF\xBB\xBF{\"readingOrder\": [\"a.mp3\"]}", "publication.json 파싱 실패: "},
      {"{\"readingOrder\": [", "publication.json 파싱 실패: "},
      {std::string(200, '[') + std::string(200, ']'), "publication.json 파싱 실패: "},
  };
  for (const auto& c : cases) {
    auto book = open_publication(c.json);
    ASSERT_FALSE(book.ok()) << c.json;
    EXPECT_TRUE(book.error().starts_with(c.error_start)) << c.json << " -> " << book.error();
  }
}

// The entry lookup is case-sensitive, so "Publication.json" does not match. The archive's own
// not-found message is returned unchanged.
TEST(OpenLpf, PassesTheReadErrorOfAMissingPublicationJson) {
  auto fixture = open_zip_fixture(ZipWriter().add("Publication.json", "{}"));
  base::OpenAccount account;
  auto book = open_lpf(fixture.archive, fixture.path, account);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error(), "entry 'publication.json' not found: specified file not found in archive");
}

}  // namespace
}  // namespace vizavev::formats
