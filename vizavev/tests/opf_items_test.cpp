#include "vizavev/epub/opf_items.h"

#include <gtest/gtest.h>

namespace vizavev::epub {
namespace {

xml::Document parse_ok(const std::string& text) {
  auto doc = xml::Document::parse(text, "t.opf");
  if (!doc.ok()) throw std::runtime_error(doc.error());
  return std::move(doc).value();
}

struct Seen {
  std::string id, href, media_type, properties;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<const OpfItem*>& items) {
  std::vector<Seen> out;
  for (const OpfItem* item : items) out.push_back({item->id, item->href, item->media_type, item->properties});
  return out;
}

TEST(ReadOpfItems, TakesCompleteItemsAtAnyDepthWithHrefsJoinedToTheFolder) {
  const xml::Document opf = parse_ok(R"(<package xmlns="http://www.idpf.org/2007/opf"><manifest>
      <item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml" properties="scripted  svg"/>
      <item href="no-id.xhtml" media-type="application/xhtml+xml"/>
      <item id="no-href" media-type="text/css"/>
      <item id="no-type" href="x.css"/>
      <item id="up" href="../shared/./img%201.png" media-type="image/png"/>
      <group><item id="deep" href="deep.xhtml" media-type="Application/XHTML+XML"/></group>
      <item id="c1" href="text/c1-again.xhtml" media-type="application/xhtml+xml"/>
    </manifest></package>)");
  const OpfItems items = read_opf_items(opf.all("item"), "OEBPS/book").value();
  EXPECT_EQ(seen(items.in_order()), (std::vector<Seen>{
                                        {"up", "OEBPS/shared/img%201.png", "image/png", ""},
                                        {"deep", "OEBPS/book/deep.xhtml", "Application/XHTML+XML", ""},
                                        {"c1", "OEBPS/book/text/c1-again.xhtml", "application/xhtml+xml", ""},
                                    }));
  // The replaced item stays in what was read, with its properties.
  ASSERT_EQ(items.added().size(), 4u);
  EXPECT_EQ(items.added()[0].properties, "scripted  svg");

  EXPECT_TRUE(read_opf_items(parse_ok("<package><manifest/></package>").all("item"), "")->empty());
  const OpfItems root =
      read_opf_items(parse_ok(R"(<item id="a" href="./a.xhtml" media-type="t"/>)").all("item"), "").value();
  ASSERT_NE(root.find("a"), nullptr);
  EXPECT_EQ(root.find("a")->href, "a.xhtml");
}

// Every item goes into the manifest: a folder name of 64 KB joined to 1,600 items would
// hold more than the manifest may, and the items are refused with its text.
TEST(ReadOpfItems, HoldsTheJoinedHrefsToTheManifestsCeiling) {
  std::string items;
  for (int i = 0; i < 1600; ++i)
    items += R"(<item id="i)" + std::to_string(i) + R"(" href="c.xhtml" media-type="t"/>)";
  const xml::Document opf = parse_ok("<package><manifest>" + items + "</manifest></package>");
  const std::string folder(64 << 10, 'f');
  EXPECT_TRUE(read_opf_items(opf.all("item"), folder.substr(0, 1000)).ok());
  const auto refused = read_opf_items(opf.all("item"), folder);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("책에서 만든 문서가 너무 큽니다: 'manifest.json' (")) << refused.error();
}

TEST(OpfItemProperties, MatchWholeWhiteSpaceSeparatedTokens) {
  struct Case {
    const char* properties;
    bool nav;
  } cases[] = {
      {"nav", true},   {"  nav  ", true}, {"svg\tnav", true}, {"scripted\r\nnav\n", true}, {"", false},
      {"navx", false}, {"xnav", false},   {"NAV", false},     {"cover-image", false},      {"nav-x nav-y", false},
  };
  for (const auto& c : cases) {
    const OpfItem item{"id", "href", "type", c.properties};
    EXPECT_EQ(item.has_property("nav"), c.nav) << '"' << c.properties << '"';
  }
}

}  // namespace
}  // namespace vizavev::epub
