/*
 * Tests the table-of-contents readers and the package item lookups they rely on. write_nav_toc and
 * write_ncx_toc turn an XHTML nav document or an NCX document into a JSON array of entries, each
 * with a title, an href resolved against a base folder, and children. Each toc is written into a
 * JsonWriter that already holds one value and is then read back through parse_written_json, so
 * every case also checks that the text is written the way the JSON layer writes it. find_ncx_href
 * and read_opf_items are checked on manifests built from {id, href, media type} triples.
 */
#include "vizavev/epub/toc.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "support/manifest_text.h"

namespace vizavev::epub {
namespace {

// The toc `write` gives for a document, read back; nothing when it writes nothing. It
// writes after what the writer holds already, as it does into a manifest.
template <class Write>
std::optional<base::Json> toc_of(Write write, std::string_view text, std::string_view base) {
  // The array opened here, holding "before", stands for what a manifest writer already holds, so a
  // writer that reports nothing but still writes something is caught by the size check below.
  base::JsonWriter out;
  out.begin_array();
  out.string("before");
  base::OpenAccount account;
  const bool found = write(out, std::string(text), "toc", base, account);
  out.end_array();
  const base::Json written = testing::parse_written_json(out.text());
  // Two values when a toc was found ("before" and the toc), one when none was.
  EXPECT_EQ(written.size(), found ? 2u : 1u) << out.text();
  // The size test also keeps written[1] from being read when the writer reported a toc but wrote
  // none.
  if (!found || written.size() != 2) return std::nullopt;
  return written[1];
}

std::optional<base::Json> parse_nav_toc(std::string_view text, std::string_view base) {
  return toc_of(write_nav_toc, text, base);
}

std::optional<base::Json> parse_ncx(std::string_view text, std::string_view base) {
  return toc_of(write_ncx_toc, text, base);
}

constexpr const char* kXhtmlHead =
    R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>)";

std::string nav_doc(const std::string& body) { return kXhtmlHead + body + "</body></html>"; }

// With the base "OEBPS/nav", "../text/c1.xhtml" resolves to "OEBPS/text/c1.xhtml", while "#s2" and
// "" stay as written. Percent escapes and queries are kept. Titles are trimmed only at their ends,
// so the inner line break of "Chapter" stays. An item with neither a direct link nor a list is
// dropped ("Lonely span", the div-wrapped link, the link without href), while a bare nested list
// gives an entry with an empty title.
TEST(NavToc, BuildsNestedEntriesWithResolvedHrefs) {
  const std::string doc = nav_doc(R"(
    <nav epub:type="toc"><h1>Contents</h1><ol>
      <li><a href="chapter.xhtml#s2">Chapter <br/>
        <em>One</em></a>
        <ol>
          <li><a href="../text/c1.xhtml">  Part A </a></li>
          <li><a href="#s2">Here</a></li>
          <li><a href="">Empty</a></li>
        </ol>
      </li>
      <li><span>Group</span><ol><li><a href="c%202.xhtml?q=1">Two</a></li></ol></li>
      <li><span>Lonely span</span></li>
      <li><div><a href="wrapped.xhtml">Wrapped</a></div></li>
      <li><a>No href</a></li>
      <li><ol><li><a href="c3.xhtml">Three</a></li></ol></li>
    </ol></nav>)");
  auto toc = parse_nav_toc(doc, "OEBPS/nav");
  ASSERT_TRUE(toc.has_value());
  EXPECT_EQ(*toc, base::Json::parse(R"([
    {"title": "Chapter \n        One", "href": "OEBPS/nav/chapter.xhtml#s2", "children": [
      {"title": "Part A", "href": "OEBPS/text/c1.xhtml"},
      {"title": "Here", "href": "#s2"},
      {"title": "Empty", "href": ""}]},
    {"title": "Group", "children": [{"title": "Two", "href": "OEBPS/nav/c%202.xhtml?q=1"}]},
    {"title": "", "children": [{"title": "Three", "href": "OEBPS/nav/c3.xhtml"}]}
  ])"));
}

// A nav whose epub:type is "toc landmarks" is not taken as the toc, so only an exact "toc" wins.
// With no typed nav the first nav is read, and the base "a" makes "first.xhtml" into
// "a/first.xhtml".
TEST(NavToc, ChoosesTheTocNavElseTheFirst) {
  const std::string landmarks_then_toc = nav_doc(R"(
    <nav epub:type="landmarks"><ol><li><a href="cover.xhtml">Cover</a></li></ol></nav>
    <nav epub:type="toc landmarks"><ol><li><a href="x.xhtml">Not exact</a></li></ol></nav>
    <nav epub:type="toc"><ol><li><a href="c1.xhtml">One</a></li></ol></nav>)");
  EXPECT_EQ(parse_nav_toc(landmarks_then_toc, ""), base::Json::parse(R"([{"title": "One", "href": "c1.xhtml"}])"));

  const std::string untyped = nav_doc(R"(
    <nav><ol><li><a href="first.xhtml">First</a></li></ol></nav>
    <nav><ol><li><a href="second.xhtml">Second</a></li></ol></nav>)");
  EXPECT_EQ(parse_nav_toc(untyped, "a"), base::Json::parse(R"([{"title": "First", "href": "a/first.xhtml"}])"));
}

TEST(NavToc, GivesNothingWithoutEntries) {
  const std::string cases[] = {
      nav_doc("<p>no nav</p>"),
      nav_doc(R"(<nav epub:type="toc"><p>no list</p></nav>)"),
      nav_doc(R"(<nav epub:type="toc"><ol></ol></nav>)"),
      nav_doc(R"(<nav epub:type="toc"><ol><li>text only</li><li><span>lonely</span></li></ol></nav>)"),
      "<html><body><nav><ol><li><a href='x'>unclosed</ol></nav>",
      R"(<!DOCTYPE html [<!ENTITY e "x">]><html><body><nav><ol><li><a href="c.xhtml">&e;</a></li></ol></nav></body></html>)",
  };
  // Nothing comes back when there is no nav, no list, an empty list, or only items without links
  // or sublists. Nothing comes back either for malformed markup or for a document with an internal
  // DTD subset, which the XML layer refuses.
  for (const auto& doc : cases) EXPECT_EQ(parse_nav_toc(doc, ""), std::nullopt) << doc;
}

// An XML declaration and a plain doctype before the nav do not stop it from being read.
TEST(NavToc, AcceptsAPlainDoctype) {
  const std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE html>" +
                          nav_doc(R"(<nav epub:type="toc"><ol><li><a href="c.xhtml">C</a></li></ol></nav>)");
  EXPECT_EQ(parse_nav_toc(doc, "OPS"), base::Json::parse(R"([{"title": "C", "href": "OPS/c.xhtml"}])"));
}

// Only the first navMap is read; the pageList and the second navMap are ignored. Every href
// resolves against the base, not the parent's href, so "../c1.xhtml#a" from "OEBPS" gives
// "c1.xhtml#a". A point with no label gets an empty title, and a content element with no src gives
// no href while the children are kept. A point with neither content nor children ("Dropped") is
// left out.
TEST(Ncx, BuildsNestedEntriesFromTheFirstNavMap) {
  const std::string ncx = R"(<?xml version="1.0"?>
    <!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
    <ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
      <docTitle><text>Book</text></docTitle>
      <navMap>
        <navPoint id="n1" playOrder="1"><navLabel><text> One </text></navLabel><content src="text/c1.xhtml"/>
          <navPoint id="n1a"><navLabel><text>One A</text></navLabel><content src="../c1.xhtml#a"/></navPoint>
        </navPoint>
        <navPoint id="n2"><content src="c2.xhtml"/></navPoint>
        <navPoint id="n3"><navLabel><text>Part</text></navLabel><content/>
          <navPoint id="n3a"><navLabel><text>Three</text></navLabel><content src="c3.xhtml"/></navPoint>
        </navPoint>
        <navPoint id="n4"><navLabel><text>Dropped</text></navLabel></navPoint>
      </navMap>
      <pageList><pageTarget><navLabel><text>1</text></navLabel><content src="p1.xhtml"/></pageTarget></pageList>
      <navMap><navPoint><navLabel><text>Second map</text></navLabel><content src="x.xhtml"/></navPoint></navMap>
    </ncx>)";
  EXPECT_EQ(parse_ncx(ncx, "OEBPS"), base::Json::parse(R"([
    {"title": "One", "href": "OEBPS/text/c1.xhtml", "children": [{"title": "One A", "href": "c1.xhtml#a"}]},
    {"title": "", "href": "OEBPS/c2.xhtml"},
    {"title": "Part", "children": [{"title": "Three", "href": "OEBPS/c3.xhtml"}]}
  ])"));
}

TEST(Ncx, GivesNothingWithoutEntries) {
  for (const char* ncx : {"<ncx><docTitle/></ncx>", "<ncx><navMap/></ncx>",
                          "<ncx><navMap><navPoint><navLabel><text>x</text></navLabel></navPoint></navMap></ncx>",
                          "<ncx><navMap>", "not xml"}) {
    // None of these inputs gives a toc: a missing or empty navMap, points with no content,
    // unclosed markup, and text that is not XML.
    EXPECT_EQ(parse_ncx(ncx, ""), std::nullopt) << ncx;
  }
}

// The items of a manifest of `items`, each {id, href, media type}.
OpfItems items_of(std::initializer_list<std::array<const char*, 3>> items) {
  // One account is shared by every call, so each parsed manifest draws on the same budget.
  static base::OpenAccount account;
  std::string manifest = "<manifest>";
  for (const auto& [id, href, type] : items) {
    manifest += std::string("<item id=\"") + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"/>";
  }
  auto doc = xml::Document::parse(manifest + "</manifest>", "p.opf", account);
  // An empty base leaves each href exactly as written in the manifest.
  return read_opf_items(doc->all("item"), "", account).value();
}

// A spine candidate is returned as given even when no item names it. Without one, the first NCX
// item in document order wins, so "b.ncx" comes before "a.ncx".
TEST(FindNcxHref, PrefersTheSpineCandidateThenTheFirstNcxItem) {
  const OpfItems items = items_of({{"html", "OEBPS/c1.xhtml", "application/xhtml+xml"},
                                   {"ncx-b", "OEBPS/b.ncx", "application/x-dtbncx+xml"},
                                   {"ncx-a", "OEBPS/a.ncx", "application/x-dtbncx+xml"}});
  EXPECT_EQ(find_ncx_href(std::string("OEBPS/spine.ncx"), items), "OEBPS/spine.ncx");
  EXPECT_EQ(find_ncx_href(std::nullopt, items), "OEBPS/b.ncx");

  // The media type is matched case-sensitively, so the upper-case spelling is no NCX.
  const OpfItems none = items_of({{"x", "x.ncx", "application/X-DTBNCX+XML"}});
  EXPECT_EQ(find_ncx_href(std::nullopt, none), std::nullopt);
  // An NCX item that a later item replaced is no NCX.
  const OpfItems replaced =
      items_of({{"t", "t.ncx", "application/x-dtbncx+xml"}, {"t", "t.xhtml", "application/xhtml+xml"}});
  EXPECT_EQ(find_ncx_href(std::nullopt, replaced), std::nullopt);
}

// find gives the index of the last item with an id, here 2 for "a". Walking the items while
// skipping the replaced ones keeps document order, with "a2.xhtml" at its own place after
// "b.xhtml" rather than at the first "a".
TEST(OpfItems, LaterIdReplacesEarlierAndKeepsDocumentOrder) {
  const OpfItems items =
      items_of({{"a", "a.xhtml", "t"}, {"b", "b.xhtml", "t"}, {"a", "a2.xhtml", "t"}, {"c", "c.xhtml", "t"}});
  ASSERT_EQ(items.find("a"), 2u);
  EXPECT_EQ(items.item(2).href, "a2.xhtml");
  EXPECT_EQ(items.find("zz"), std::nullopt);
  std::vector<std::string_view> order;
  for (size_t n = 0; n < items.size(); ++n) {
    if (!items.replaced(n)) order.push_back(items.item(n).href);
  }
  EXPECT_EQ(order, (std::vector<std::string_view>{"b.xhtml", "a2.xhtml", "c.xhtml"}));
}

}  // namespace
}  // namespace vizavev::epub
