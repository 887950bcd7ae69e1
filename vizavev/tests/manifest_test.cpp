/*
 * Checks the byte-exact JSON text that `ManifestWriter` produces and the lookup of a cover link in
 * manifest text. The writer takes metadata and an account, receives links in reading order until
 * `start_resources` switches the target list, and is consumed by `finish`. `finish` can take a
 * callback that writes a table of contents. `cover_link` is tested with well-formed, oddly typed
 * and broken manifests.
 */
#include "vizavev/publication/manifest.h"

#include <gtest/gtest.h>

#include <limits>

namespace vizavev::publication {
namespace {

// Shared prefix of every manifest: the context plus the fixed self and positions links, ending in
// a comma so that metadata follows directly.
constexpr const char* kHead = R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
                              R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
                              R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
                              R"("type":"application/vnd.readium.position-list+json"}],)";

// Inside each link, keys come out sorted (duration, href, rel, title, type). `cover = true`
// becomes rel "cover", an empty title is still written, and infinity becomes null. Calling
// `finish` on an rvalue means the writer cannot be used afterwards.
TEST(ManifestWriter, WritesMembersInKeyOrderByteForByte) {
  base::OpenAccount account;
  ManifestWriter manifest({.title = "Title \"One\"",
                           .language = "ko",
                           .identifier = "urn:isbn:1",
                           .profile = kEpubProfile,
                           .author = "Kim",
                           .layout = "fixed",
                           .reading_progression = "rtl"},
                          account);
  manifest.add({.href = "c1.xhtml", .type = "application/xhtml+xml"});
  manifest.add({.href = "a.mp3", .type = "audio/mpeg", .title = "A", .duration = 90.0, .cover = true});
  manifest.start_resources();
  manifest.add({.href = "s.css", .type = "text/css"});
  manifest.add(
      {.href = "b.mp3", .type = "audio/mpeg", .title = "", .duration = std::numeric_limits<double>::infinity()});
  const std::string text = std::move(manifest)
                               .finish([](base::JsonWriter& out) {
                                 out.raw(R"([{"href":"c1.xhtml","title":"One"}])");
                                 return true;
                               })
                               .value();
  EXPECT_EQ(text,
            std::string(kHead) +
                R"("metadata":{"author":"Kim","conformsTo":"https://readium.org/webpub-manifest/profiles/epub",)"
                R"("identifier":"urn:isbn:1","language":"ko","layout":"fixed","readingProgression":"rtl",)"
                R"("title":"Title \"One\""},)"
                R"("readingOrder":[{"href":"c1.xhtml","type":"application/xhtml+xml"},)"
                R"({"duration":90.0,"href":"a.mp3","rel":"cover","title":"A","type":"audio/mpeg"}],)"
                R"("resources":[{"href":"s.css","type":"text/css"},)"
                R"({"duration":null,"href":"b.mp3","title":"","type":"audio/mpeg"}],)"
                R"("toc":[{"href":"c1.xhtml","title":"One"}]})");
  // Reparsing and reserializing must give the same bytes, so the writer's output already matches
  // the canonical form of `to_json_text`.
  EXPECT_EQ(base::to_json_text(base::Json::parse(text)), text);
}

TEST(ManifestWriter, KeepsEmptyTextsAndWritesTocOnlyWhenThereIsOne) {
  const Metadata bare{.title = "", .language = "und", .identifier = "", .profile = kPdfProfile};
  base::OpenAccount account;
  const std::string expected = std::string(kHead) +
                               R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/pdf",)"
                               R"("identifier":"","language":"und","title":""},"readingOrder":[],"resources":[]})";
  EXPECT_EQ(ManifestWriter(bare, account).finish().value(), expected);
  // A toc writer that finds nothing leaves no trace, not even what it began to write.
  EXPECT_EQ(ManifestWriter(bare, account)
                .finish([](base::JsonWriter& out) {
                  out.begin_array();
                  return false;
                })
                .value(),
            expected);
  // An empty table written by a callback that returns true still produces a "toc" member, unlike
  // the false case above.
  const std::string empty_toc = ManifestWriter(bare, account)
                                    .finish([](base::JsonWriter& out) {
                                      out.raw("[]");
                                      return true;
                                    })
                                    .value();
  EXPECT_EQ(base::Json::parse(empty_toc)["toc"], base::Json::array());
}

// Precedence is resources, then links, then readingOrder. For example, res.png beats ro.jpg even
// though readingOrder comes first in the text. A member that is not an array is skipped, so an
// object "links" lets readingOrder's cover win. rel must equal "cover" exactly, or be an array
// holding that exact string. Case variants, suffixes and space-separated words do not match.
TEST(CoverLink, FindsTheFirstCoverByMemberPrecedence) {
  struct Case {
    const char* manifest;
    std::optional<std::pair<std::string, std::string>> cover;
  } cases[] = {
      {R"({"readingOrder":[{"rel":"cover","href":"ro.jpg","type":"image/jpeg"}],
           "resources":[{"href":"a.css"},{"rel":"cover","href":"res.png","type":"image/png"}],
           "links":[{"rel":"cover","href":"l.png"}]})",
       std::pair{"res.png", "image/png"}},
      {R"({"links":[{"rel":"cover","href":"l.png"}],"readingOrder":[{"rel":"cover","href":"ro.jpg"}]})",
       std::pair{"l.png", ""}},
      {R"({"resources":[{"rel":["alternate","cover"],"href":"c.jpg","type":"image/jpeg"}]})",
       std::pair{"c.jpg", "image/jpeg"}},
      {R"({"resources":[{"rel":"cover","type":"image/png"}]})", std::pair{"", "image/png"}},
      {R"({"resources":[{"rel":"cover","href":"c.png","type":7}]})", std::pair{"c.png", ""}},
      {R"({"links":{"rel":"cover","href":"obj.png"},"readingOrder":[{"rel":"cover","href":"ro.png"}]})",
       std::pair{"ro.png", ""}},
      {R"({"resources":[{"rel":"Cover","href":"a"},{"rel":"cover-image","href":"b"},
           {"rel":"cover thumbnail","href":"c"},{"rel":["Cover"],"href":"d"},{"rel":null,"href":"e"},
           {"rel":{"cover":true},"href":"f"},"cover",["cover"],{"href":"g"}]})",
       std::nullopt},
      {R"({"resources":"cover","links":null})", std::nullopt},
      {R"([{"rel":"cover","href":"x"}])", std::nullopt},
      {R"("cover")", std::nullopt},
      {R"({"resources":[{"rel":"cover","href":"c.png"}])", std::nullopt},  // cut short: no JSON
      {"", std::nullopt},
  };
  // A cover with a missing href or a non-string type is still found, with that field empty.
  // Manifests that are not objects, or are not valid JSON, give no result.
  for (const auto& c : cases) {
    const auto found = cover_link(c.manifest);
    ASSERT_EQ(found.has_value(), c.cover.has_value()) << c.manifest;
    if (found) {
      EXPECT_EQ(found->href, c.cover->first) << c.manifest;
      EXPECT_EQ(found->type, c.cover->second) << c.manifest;
    }
  }
}

}  // namespace
}  // namespace vizavev::publication
