#include "vizavev/publication/manifest.h"

#include <gtest/gtest.h>

namespace vizavev::publication {
namespace {

TEST(ManifestJson, WritesMembersInKeyOrderByteForByte) {
  base::Json reading_order = base::Json::array({{{"href", "c1.xhtml"}, {"type", "application/xhtml+xml"}}});
  base::Json resources = base::Json::array({{{"href", "s.css"}, {"type", "text/css"}}});
  base::Json toc = base::Json::array({{{"href", "c1.xhtml"}, {"title", "One"}}});
  const base::Json manifest = manifest_json("Title", "ko", "urn:isbn:1", kEpubProfile, reading_order, resources, toc);
  EXPECT_EQ(base::to_json_text(manifest),
            R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
            R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
            R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
            R"("type":"application/vnd.readium.position-list+json"}],)"
            R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/epub",)"
            R"("identifier":"urn:isbn:1","language":"ko","title":"Title"},)"
            R"("readingOrder":[{"href":"c1.xhtml","type":"application/xhtml+xml"}],)"
            R"("resources":[{"href":"s.css","type":"text/css"}],)"
            R"("toc":[{"href":"c1.xhtml","title":"One"}]})");
}

TEST(ManifestJson, KeepsEmptyTextsAndWritesTocOnlyWhenGiven) {
  const base::Json bare = manifest_json("", "und", "", kPdfProfile, base::Json::array(), base::Json::array());
  EXPECT_EQ(base::to_json_text(bare),
            R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
            R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
            R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
            R"("type":"application/vnd.readium.position-list+json"}],)"
            R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/pdf",)"
            R"("identifier":"","language":"und","title":""},"readingOrder":[],"resources":[]})");

  const base::Json empty_toc =
      manifest_json(" t ", "", "", kAudiobookProfile, nullptr, base::Json::object(), base::Json::array());
  EXPECT_EQ(empty_toc["toc"], base::Json::array());
  EXPECT_EQ(empty_toc["metadata"]["title"], " t ");
  EXPECT_EQ(empty_toc["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/audiobook");
  EXPECT_EQ(empty_toc["readingOrder"], nullptr);
  EXPECT_EQ(empty_toc["resources"], base::Json::object());
}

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
  };
  for (const auto& c : cases) {
    const auto found = cover_link(base::Json::parse(c.manifest));
    ASSERT_EQ(found.has_value(), c.cover.has_value()) << c.manifest;
    if (found) {
      EXPECT_EQ(found->href, c.cover->first) << c.manifest;
      EXPECT_EQ(found->type, c.cover->second) << c.manifest;
    }
  }
}

}  // namespace
}  // namespace vizavev::publication
