/*
 * Checks read_opf_items, which turns manifest item elements into an OpfItems list, and
 * OpfItem::has_property. Each test parses OPF text with parse_ok, reads the items through
 * read_items, and compares them as plain-string Seen records. live drops the entries an OpfItems
 * marks as replaced. Both helpers pass the one static account from test_account, so every parse
 * and read in the file is charged to the same OpenAccount.
 */
#include "vizavev/epub/opf_items.h"

#include <gtest/gtest.h>

namespace vizavev::epub {
namespace {

base::OpenAccount& test_account() {
  // A function-local static, so the account lasts for the whole run and each caller gets the same
  // object.
  static base::OpenAccount account;
  return account;
}

xml::Document parse_ok(const std::string& text) {
  auto doc = xml::Document::parse(text, "t.opf", test_account());
  // A fixture that fails to parse throws, and gtest reports that as a failed test rather than a
  // crash.
  if (!doc.ok()) throw std::runtime_error(doc.error());
  return std::move(doc).value();
}

base::Result<OpfItems> read_items(const xml::Document& opf, std::string_view opf_dir) {
  return read_opf_items(opf.all("item"), opf_dir, test_account());
}

struct Seen {
  std::string id, href, media_type, properties;
  bool operator==(const Seen&) const = default;
};

Seen seen(const OpfItem& item) {
  // Copies each field into a std::string so records compare by value with the defaulted
  // operator==.
  return {std::string(item.id), std::string(item.href), std::string(item.media_type), std::string(item.properties)};
}

// The items not replaced, in document order.
std::vector<Seen> live(const OpfItems& items) {
  std::vector<Seen> out;
  for (size_t n = 0; n < items.size(); ++n) {
    if (!items.replaced(n)) out.push_back(seen(items.item(n)));
  }
  return out;
}

// Items missing an id, href or media-type are dropped, and a nested item is taken. Each href is
// joined to the folder and normalized, so "../shared/./img%201.png" under "OEBPS/book" becomes
// "OEBPS/shared/img%201.png" with its escape kept. Media types keep their case, and a later
// duplicate id wins.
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
  const OpfItems items = read_items(opf, "OEBPS/book").value();
  EXPECT_EQ(live(items), (std::vector<Seen>{
                             {"up", "OEBPS/shared/img%201.png", "image/png", ""},
                             {"deep", "OEBPS/book/deep.xhtml", "Application/XHTML+XML", ""},
                             {"c1", "OEBPS/book/text/c1-again.xhtml", "application/xhtml+xml", ""},
                         }));
  // The replaced item stays in what was read, with its properties.
  ASSERT_EQ(items.size(), 4u);
  // Four complete items are kept: the first c1 at index 0, up, deep, and the second c1 at index 3,
  // which find returns for that id.
  EXPECT_TRUE(items.replaced(0));
  EXPECT_EQ(items.item(0).properties, "scripted  svg");
  EXPECT_EQ(items.find("c1"), 3u);
  // An id whose item was dropped is not found.
  EXPECT_EQ(items.find("no-href"), std::nullopt);

  EXPECT_TRUE(read_items(parse_ok("<package><manifest/></package>"), "")->empty());
  // With an empty folder the href only loses its "./". The root element itself counts as an item.
  const OpfItems root = read_items(parse_ok(R"(<item id="a" href="./a.xhtml" media-type="t"/>)"), "").value();
  ASSERT_EQ(root.find("a"), 0u);
  EXPECT_EQ(root.item(0).href, "a.xhtml");
}

// Every item goes into the manifest: a folder name of 64 KB joined to 1,600 items would
// hold more than the manifest may, and the items are refused with its text.
TEST(ReadOpfItems, HoldsTheJoinedHrefsToTheManifestsCeiling) {
  std::string items;
  for (int i = 0; i < 1600; ++i)
    items += R"(<item id="i)" + std::to_string(i) + R"(" href="c.xhtml" media-type="t"/>)";
  const xml::Document opf = parse_ok("<package><manifest>" + items + "</manifest></package>");
  // 64 << 10 is 65,536 characters, and 1,600 hrefs joined to it come to over 104 million bytes.
  // The 1,000-character prefix gives about 1.6 million bytes and is accepted.
  const std::string folder(64 << 10, 'f');
  EXPECT_TRUE(read_items(opf, folder.substr(0, 1000)).ok());
  const auto refused = read_items(opf, folder);
  ASSERT_FALSE(refused.ok());
  // Only the prefix is fixed, so the text after the parenthesis is left free.
  EXPECT_TRUE(refused.error().starts_with("책에서 만든 문서가 너무 큽니다: 'manifest.json' (")) << refused.error();
}

// The list is split on spaces, tabs, CR and LF, and each token is compared exactly. Substrings,
// case variants and hyphenated neighbours do not match, and an empty list matches nothing.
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
