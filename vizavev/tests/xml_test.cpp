#include "vizavev/xml/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vizavev/xml/tree_size.h"

namespace vizavev::xml {
namespace {

// A document parsed as by an open that holds nothing else; it holds its share of the
// account until it goes.
base::Result<Document> parse_document(std::string text, std::string_view name) {
  static base::OpenAccount account;
  return Document::parse(std::move(text), name, account);
}

TEST(XmlDocument, MatchesByLocalNameWhateverThePrefix) {
  auto doc =
      parse_document(R"(<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/">
    <metadata><dc:title id="t">One</dc:title><title>Two</title></metadata></package>)",
                     "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  auto titles = doc->all("title");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].all_text(), "One");
  EXPECT_EQ(titles[0].namespace_uri(), "http://purl.org/dc/elements/1.1/");
  EXPECT_EQ(titles[0].attr("id"), "t");
  EXPECT_EQ(titles[1].attr("id"), std::nullopt);
  EXPECT_EQ(doc->first("title")->all_text(), "One");
  EXPECT_EQ(doc->root().first_child("metadata")->children().size(), 2u);
}

TEST(XmlDocument, MatchesAnUndeclaredPrefixByTheNameAfterIt) {
  auto doc = parse_document(R"(<package><metadata><dc:title opf:id="t">One</dc:title>
    <x:meta><dc:creator>Ann</dc:creator></x:meta></metadata></package>)",
                            "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_TRUE(doc->first("title"));
  EXPECT_EQ(doc->first("title")->local_name(), "title");
  EXPECT_EQ(doc->first("title")->attr("id"), "t");
  EXPECT_EQ(doc->all("creator").size(), 1u);
  EXPECT_TRUE(doc->root().first_child("metadata")->first_child("meta"));
  EXPECT_EQ(doc->root().first_descendant("creator")->all_text(), "Ann");
}

TEST(XmlDocument, DecodesInvalidUtf8AsReplacement) {
  auto doc = parse_document("<a>x\xFFy<![CDATA[<z>]]><!-- c --></a>", "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->root().all_text(), "x\xEF\xBF\xBDy<z>");
}

TEST(XmlDocument, AcceptsPlainDoctypesAndRefusesInternalSubsets) {
  struct Case {
    const char* xml;
    bool ok;
  } cases[] = {
      {"<!DOCTYPE html><html><body/></html>", true},
      {R"(<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd"><ncx/>)",
       true},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd"><html>a&nbsp;b</html>)",
       true},
      {R"(<!DOCTYPE a [<!ENTITY x "boom">]><a>&x;</a>)", false},
      {R"(<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>)", false},
      {R"(<!DOCTYPE a [<!ELEMENT a ANY>]><a/>)", false},
      {R"(<!DOCTYPE a [<!ENTITY a "x"><!ENTITY b "&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;">]><a>&c;</a>)", false},
  };
  for (const auto& c : cases) {
    auto doc = parse_document(c.xml, "t.xml");
    EXPECT_EQ(doc.ok(), c.ok) << c.xml << (doc.ok() ? "" : " -> " + doc.error());
    if (!c.ok && !doc.ok()) {
      EXPECT_EQ(doc.error(), "XML with DTD detected") << c.xml;
    }
  }
}

TEST(XmlDocument, ReportsMalformedDocuments) {
  for (const char* bad : {"", "<a>", "<a></b>", "text only", "<a/><b/>"}) {
    auto doc = parse_document(bad, "t.xml");
    ASSERT_FALSE(doc.ok()) << bad;
    EXPECT_FALSE(doc.error().empty());
  }
}

TEST(XmlElement, FirstDescendantFollowsDocumentOrder) {
  auto doc = parse_document("<r><a><x id='1'/></a><x id='2'/><b><x id='3'/></b></r>", "t.xml");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->first("x")->attr("id"), "1");
  EXPECT_EQ(doc->root().children()[1].first_descendant("x"), std::nullopt);
  auto xs = doc->all("x");
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[2].attr("id"), "3");
}

}  // namespace
}  // namespace vizavev::xml

namespace vizavev::xml {
namespace {

TEST(XmlDocument, RefusesWhatAStrictParserRefuses) {
  const std::string too_deep = [] {
    std::string s;
    for (int i = 0; i < 258; ++i) s += "<a>";
    for (int i = 0; i < 258; ++i) s += "</a>";
    return s;
  }();
  for (const std::string& bad : {
           std::string("<a>x&nbsp;y</a>"),               // undeclared entity, no external DTD
           std::string("<!DOCTYPE html><a>&nbsp;</a>"),  // a doctype without a DTD declares nothing
           std::string("<a>AT&T</a>"),                   // bare ampersand
           std::string("<a>&#0;</a>"),                   // reference to a character XML forbids
           std::string("<a>&#65</a>"),                   // reference without its semicolon
           std::string("<a b=\"<\"/>"),
           std::string("<a b=\"1\" b=\"2\"/>"),
           std::string(" <?xml version=\"1.0\"?><a/>"),  // declaration not at the start
           std::string("<a>\x01</a>"),
           std::string("text<a/>"),
           std::string("<a/>tail"),
           std::string("<a><!-- x -- y --></a>"),
           std::string("<a>]]></a>"),
           std::string("<?xml version=\"1\"?><a/>"),
           std::string("<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>"),
           std::string("<?xml version=\"1.0\" standalone=\"maybe\"?><a/>"),
           std::string("<!DOCTYPE a SYSTEM \"a.dtd\"> x <a/>"),
           too_deep,
       }) {
    auto doc = parse_document(bad, "t.xml");
    EXPECT_FALSE(doc.ok()) << bad;
  }
  std::string deepest = too_deep.substr(3, too_deep.size() - 7);
  EXPECT_TRUE(parse_document(deepest, "t.xml").ok());
  EXPECT_TRUE(
      parse_document("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<a/>\n", "t.xml").ok());
}

// What a tree may take counts a node record (64 bytes) for each tag but an end tag, and
// for each text after a ">", and an attribute record (40 bytes) for each "=", beside the
// document's node and a text before its root; in a document of any length.
TEST(TreeSize, CountsARecordForEachNodeAndAttributeATextMayMake) {
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "<a b='1'>x</a>";
  const struct {
    std::string_view text;
    uint64_t nodes;
    uint64_t attributes;
  } cases[] = {
      {"", 2, 0},
      {"<", 3, 0},
      {"<a/>", 3, 0},
      {"<a></a>", 3, 0},
      {"<a>x</a>", 4, 0},
      {"<a> </a>\n", 5, 0},
      {"<a b='1' c=\"2\"/>", 3, 2},
      {"=", 2, 1},
      {std::string_view("<a>\0", 4), 3, 0},
      {long_text, 2 + 2 * 1000, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree_bytes_at_most(c.text), c.nodes * 64 + c.attributes * 40) << c.text.substr(0, 20);
  }
  // The same markup at every place in the runs the characters are counted in, a character
  // and the one after it on either side of where one run ends and the next begins, and
  // each ending of a text after it, at every length.
  const struct {
    std::string_view end;
    uint64_t nodes;
    uint64_t attributes;
  } endings[] = {{"", 0, 0}, {" ", 1, 0}, {std::string_view("\0", 1), 0, 0}, {"<", 1, 0}, {"=", 1, 1}};
  for (size_t before = 0; before < 300; ++before) {
    for (const auto& ending : endings) {
      const std::string text = std::string(before, ' ') + "<a b='1'>x<b/></a>" + std::string(ending.end);
      EXPECT_EQ(tree_bytes_at_most(text), (5 + ending.nodes) * 64 + (1 + ending.attributes) * 40)
          << before << " spaces, then " << text.substr(before);
    }
  }
}

// A few bytes of markup ask for a record of dozens, so a document under the size ceiling
// could build a tree of a gigabyte: one whose tree could pass the ceiling on trees is
// refused, naming the document, before the tree is built; one just within it is read.
TEST(XmlDocument, RefusesATreeLargerThanAStructuralDocumentMayHave) {
  const auto times = [](std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  const struct {
    const char* shape;
    std::string body;
  } refused[] = {
      {"empty elements", times("<a/>", 4'500'000)},           {"texts between elements", times("<a/>x", 2'500'000)},
      {"attributes", times("<a b=''/>", 3'000'000)},          {"comments", times("<!---->", 4'500'000)},
      {"processing instructions", times("<?p?>", 4'500'000)},
  };
  for (const auto& c : refused) {
    auto doc = parse_document("<r>" + c.body + "</r>", "OEBPS/big.xml");
    ASSERT_FALSE(doc.ok()) << c.shape;
    EXPECT_TRUE(doc.error().starts_with("문서 구조가 너무 큽니다: 'OEBPS/big.xml' (트리 최대 ")) << doc.error();
    EXPECT_TRUE(doc.error().ends_with(", 상한 268435456 바이트)")) << doc.error();
  }
  // Four million elements, 256 MB of nodes: within the ceiling.
  auto within = parse_document("<r>" + times("<a/>", 4'000'000) + "</r>", "OEBPS/big.xml");
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ(within->root().children().size(), 4'000'000u);
}

// A document holds its text and its tree in the open's account for as long as it lives;
// one whose tree would pass what the account has left beside its text is refused with the
// tree's text, naming what was left, and so is a text the account cannot hold at all.
TEST(XmlDocument, HoldsItsTextAndTreeInTheOpensAccount) {
  base::OpenAccount account(1 << 20);
  std::string text = "<r>";
  for (int i = 0; i < 5'500; ++i) text += "<a/>";  // 22 KB, a tree of 352 KB
  text += "</r>";
  {
    auto doc = Document::parse(text, "one.xml", account);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_LT(account.left(), (1u << 20) - 374'000);
    auto second = Document::parse(text, "two.xml", account);
    ASSERT_TRUE(second.ok()) << second.error();
    auto third = Document::parse(text, "three.xml", account);
    ASSERT_FALSE(third.ok());
    EXPECT_TRUE(third.error().starts_with("문서 구조가 너무 큽니다: 'three.xml' (트리 최대 ")) << third.error();
    // What was left beside the text and the copy its tree is built in.
    const uint64_t left = account.left() - 2 * text.size() - 1;
    EXPECT_TRUE(third.error().ends_with(", 상한 " + std::to_string(left) + " 바이트)")) << third.error();
  }
  EXPECT_EQ(account.left(), 1u << 20);
  base::OpenAccount tiny(10'000);
  auto refused = Document::parse(text, "big.xml", tiny);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("문서가 너무 큽니다: 'big.xml' (")) << refused.error();
}

// Characters XML forbids are found wherever they stand, in a block of sixteen bytes or
// across two; the other characters that share their lead byte pass.
TEST(XmlDocument, RefusesForbiddenCharactersWhereverTheyStand) {
  for (size_t at = 0; at < 40; ++at) {
    for (const std::string character : {"\x01", "\x1F", "\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
      const std::string text = "<a>" + std::string(at, 'x') + character + std::string(40 - at, 'y') + "</a>";
      auto doc = parse_document(text, "t.xml");
      ASSERT_FALSE(doc.ok()) << at;
      EXPECT_EQ(doc.error(), "invalid character in document at line 1") << at;
    }
    const std::string allowed = "\t\n\r\xEF\xBC\x81\xEF\xBF\xBD";  // white space, U+FF01, U+FFFD
    auto doc = parse_document("<a>" + std::string(at, 'x') + allowed + "</a>", "t.xml");
    ASSERT_TRUE(doc.ok()) << at << ": " << doc.error();
    EXPECT_EQ(doc->root().all_text(), std::string(at, 'x') + "\t\n\n\xEF\xBC\x81\xEF\xBF\xBD");
  }
}

TEST(XmlDocument, ReportsTheFirstRepeatedAttributeInStartTagsOfAnyLength) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(<a b="1" c="2" c="3" b="4"/>)", "Attribute c redefined"},
      {R"(<a b="1"><x c="" c="" c=""/></a>)", "Attribute c redefined"},
      {R"(<a b="<" b="2"/>)", "Unescaped '<' not allowed in attributes values"},  // met first
      {R"(<a b="1" b="&bad;"/>)", "Attribute b redefined"},
  };
  for (const auto& [text, error] : cases) {
    auto doc = parse_document(text, "t.xml");
    ASSERT_FALSE(doc.ok()) << text;
    EXPECT_EQ(doc.error(), error) << text;
  }
  EXPECT_TRUE(parse_document(R"(<a x:b="1" y:b="2" b="3"/>)", "t.xml").ok());

  // A start tag of 200 000 attributes (2 MB) is read in one pass, not compared pairwise.
  constexpr int kAttributes = 200'000;
  std::string tag = "<a";
  for (int i = 0; i < kAttributes; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
  auto doc = parse_document(tag + "/>", "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->root().attr("a" + std::to_string(kAttributes - 1)), "v");
  auto repeated = parse_document(tag + " a7=\"w\"/>", "t.xml");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), "Attribute a7 redefined");
}

TEST(XmlDocument, LeavesOutEntitiesThatOnlyAnExternalDtdCouldDeclare) {
  auto doc = parse_document(
      R"(<?xml version="1.0"?><!DOCTYPE a SYSTEM "a.dtd"><a t="p&nbsp;q&lt;"><b>x&nbsp;y&amp;&#65;&#x263A;</b><c>&nbsp;z</c></a>)",
      "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->root().attr("t"), "pq<");
  const Element b = *doc->first("b");
  EXPECT_EQ(b.all_text(), "xy&A\xE2\x98\xBA");
  // The reference ends the leading run of text, as a comment would.
  ASSERT_TRUE(b.first_node() && b.first_node()->is_text());
  EXPECT_EQ(b.first_node()->text(), "x");
  EXPECT_FALSE(b.first_node()->next()->is_text());
  EXPECT_FALSE(doc->first("c")->first_node()->is_text());
  EXPECT_EQ(doc->first("c")->all_text(), "z");
}

// The kinds of the child nodes of `element` in order: "T" for text (its value in
// brackets), "O" for anything else, "E" for elements.
std::string node_kinds(const Element& element) {
  std::string out;
  for (auto node = element.first_node(); node; node = node->next()) {
    out += node->is_element() ? "E" : node->is_text() ? "T[" + std::string(node->text()) + "]" : "O";
  }
  return out;
}

TEST(XmlDocument, SplitsATextAtEveryUndeclaredReferenceUpToTheStrictParsersCount) {
  const std::string prolog = R"(<!DOCTYPE html SYSTEM "x"><html>)";
  auto doc = parse_document(prolog + "<a>x&e;y&e;&e;z&amp;&e;</a><b>&e;<i/>&e;q</b></html>", "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(node_kinds(*doc->first("a")), "T[x]OT[y]OOT[z&]O");
  EXPECT_EQ(node_kinds(*doc->first("b")), "OEOT[q]");

  // Ten thousand references in one text are ten thousand nodes; one more reference
  // anywhere, or half as many in attribute values (counted twice), is refused.
  std::string refs;
  for (int i = 0; i < 10'000; ++i) refs += "&e;";
  auto most = parse_document(prolog + "<a>" + refs + "</a></html>", "t.xml");
  ASSERT_TRUE(most.ok()) << most.error();
  EXPECT_EQ(node_kinds(*most->first("a")), std::string(10'000, 'O'));
  EXPECT_EQ(most->first("a")->all_text(), "");
  const std::string half = refs.substr(0, refs.size() / 2);
  EXPECT_TRUE(parse_document(prolog + "<a t=\"" + half + "\"/></html>", "t.xml").ok());
  for (const std::string& body : {"<a>" + refs + "&e;</a>", "<a t=\"&e;\">" + refs.substr(3) + "</a>",
                                  "<a t=\"" + half + "&e;\"/>", "<a t=\"" + half + "\">&e;</a>"}) {
    auto refused = parse_document(prolog + body + "</html>", "t.xml");
    ASSERT_FALSE(refused.ok()) << body.substr(0, 40);
    EXPECT_EQ(refused.error(), "too many undeclared entity references");
  }
}

// The tree below `element` as the readers see it: each element as its local name with its
// children in parentheses, each text in quotes, anything else (comments, references left
// out) as "#".
std::string shape(const Element& element) {
  std::string out = std::string(element.local_name()) + "(";
  for (auto node = element.first_node(); node; node = node->next()) {
    out += node->is_element() ? shape(node->element())
           : node->is_text()  ? "'" + std::string(node->text()) + "'"
                              : "#";
  }
  return out + ")";
}

// Every document here had this answer from the strict parser that the layer once ran on,
// and has it now: the tree as the readers see it, or a refusal (with its text where the
// text is the layer's own).
TEST(XmlDocument, AnswersEachShapeAsAStrictParserDoes) {
  struct Case {
    std::string xml;
    const char* shape;  // nullptr: refused
    const char* error = nullptr;
  };
  const std::string doctype = R"(<!DOCTYPE a SYSTEM "a.dtd">)";
  const Case cases[] = {
      // Encoding labels: known to a converter under any of its names (and read as UTF-8
      // all the same), or refused.
      {"<?xml version=\"1.0\" encoding=\"ks_c_5601-1987\"?><a>\xED\x95\x9C caf\xC3\xA9</a>",
       "a('\xED\x95\x9C caf\xC3\xA9')"},
      {R"(<?xml version="1.0" encoding="latin-1"?><a>x</a>)", "a('x')"},
      {R"(<?xml version="1.0" encoding="x-mac-roman"?><a>x</a>)", "a('x')"},
      {R"(<?xml version="1.0" encoding="HTML"?><a>x</a>)", "a('x')"},
      {R"(<?xml version="1.0" encoding="ISO-LATIN-1"?><a>x</a>)", "a('x')"},
      {R"(<?xml version="1.0" encoding="utf16"?><a>x</a>)", "a('x')"},
      {R"(<?xml version="1.0" encoding="no-such-encoding"?><a/>)", nullptr},
      {R"(<?xml version="1.0" encoding="8bit"?><a/>)", nullptr},
      // The rest of the declaration.
      {R"(<?xml version="1." ?><a/>)", "a()"},
      {R"(<?xml version="2.0"?><a/>)", nullptr},
      {R"(<?xml version="1.0" encoding="UTF-8"standalone="no"?><a/>)", "a()"},
      {R"(<?xml version="1.0" encoding="ISO-8859-1"standalone="no"?><a/>)", nullptr},
      {R"(<?xml version="1.0"standalone="no"?><a/>)", nullptr},
      {R"(<?xml version="1.0" standalone="no" encoding="UTF-8"?><a/>)", nullptr},
      {"<?xml version=\"1.0\"?>\xEF\xBB\xBF<a/>", nullptr},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "a()"},
      {R"(<?XML version="1.0"?><a/>)", nullptr},
      // Document type declarations: one, well formed, before the root, with no internal
      // subset.
      {"<!DOCTYPEa><a/>", "a()"},
      {R"(<!DOCTYPE a PUBLIC "-//x//y" 'z' [ ]><a/>)", "a()"},
      {"<a/><!DOCTYPE a>", nullptr},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", nullptr},
      {R"(<!DOCTYPE a [<!ENTITY e "x">]><!DOCTYPE a><a>&e;</a>)", nullptr, "XML with DTD detected"},
      {R"(<!DOCTYPE a><!DOCTYPE a [<!ENTITY e "x">]><a/>)", nullptr},
      {"<!DOCTYPE><a/>", nullptr},
      {"<!DOCTYPE a b><a/>", nullptr},
      {R"(<!DOCTYPE a SYSTEM><a/>)", nullptr},
      {R"(<!DOCTYPE a PUBLIC "p"><a/>)", nullptr},
      {R"(<!DOCTYPE a PUBLIC "{p}" "s"><a/>)", nullptr},
      {R"(<!DOCTYPE a SYSTEM"s"><a/>)", nullptr},
      // References to entities only an external DTD could declare.
      {doctype + "<a>x&e;y<b/>&e;&amp;</a>", "a('x'#'y'b()#'&')"},
      {"<?xml version=\"1.0\" standalone=\"yes\"?>" + doctype + "<a>&e;</a>", nullptr},
      {doctype + "<a>&\xE3\x80\x80;</a>", nullptr},
      // What follows the root element, and NUL bytes.
      {"<a/>x", nullptr},
      {"<a/>\n<", nullptr},
      {"<a/> \n", "a()"},
      {std::string("<a>x</a>\0\0 junk<", 13), "a('x')"},
      {std::string("<a>x\0</a>", 9), nullptr},
      // Names: XML names, and a prefix only where a local name follows it.
      {"<a\xE3\x80\x80"
       "b/>",
       nullptr},
      {"<a b\xE2\x80\xA6=\"1\"/>", nullptr},
      {"<?p\xE2\x80\xA6 x?><a/>", nullptr},
      {R"(<a p:b:-c="1"/>)", nullptr},
      {"<a\xCC\x80\xC2\xB7\xE3\x81\x82/>", "a\xCC\x80\xC2\xB7\xE3\x81\x82()"},
      // Namespace declarations that bind nothing repeat nothing.
      {R"(<a xmlns="u" xmlns="http://www.w3.org/XML/1998/namespace" xmlns:xml="v" xmlns:p="" xmlns:p=""/>)", "a()"},
      {R"(<a xmlns="u" xmlns="v"/>)", nullptr},
  };
  for (const Case& c : cases) {
    auto doc = parse_document(c.xml, "t.xml");
    if (c.shape) {
      ASSERT_TRUE(doc.ok()) << c.xml << " -> " << doc.error();
      EXPECT_EQ(shape(doc->root()), c.shape) << c.xml;
    } else {
      EXPECT_FALSE(doc.ok()) << c.xml << " -> " << shape(doc->root());
      if (c.error && !doc.ok()) {
        EXPECT_EQ(doc.error(), c.error) << c.xml;
      }
    }
  }
}

// A prefix is the part before the first colon only where a local name follows it; other
// names are whole names in the default namespace. The xml prefix is always bound, and a
// declaration that binds the XML namespace to another prefix binds nothing.
TEST(XmlElement, ReadsPrefixesAndNamespacesAsANamespaceAwareParser) {
  auto doc = parse_document(R"(<r xmlns="urn:d" xmlns:p="urn:p" xmlns:x="http://www.w3.org/XML/1998/namespace">)"
                            R"(<p:a/><p::b/><p:c:d/><p:/><:e/><xml:f/><x:g/><h xmlns=""/></r>)",
                            "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  std::vector<std::string> names;
  for (const Element& e : doc->root().children()) {
    names.push_back(std::string(e.local_name()) + " " + std::string(e.namespace_uri()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a urn:p", "p::b urn:d", "c:d urn:p", "p: urn:d", ":e urn:d",
                                             "f http://www.w3.org/XML/1998/namespace", "g ", "h "}));
}

TEST(XmlElement, NamesAttributesAndNamespacesByLocalName) {
  auto doc = parse_document(
      R"(<r xmlns="urn:d" xmlns:e="urn:e" xml:lang="ko"><e:x e:type="toc" type="no"/><y xmlns="urn:y"/><z/></r>)",
      "t.xml");
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Element r = doc->root();
  EXPECT_EQ(r.attr("lang"), "ko");
  EXPECT_EQ(r.attr("e"), std::nullopt);  // a namespace declaration is no attribute
  EXPECT_EQ(r.attr("xmlns"), std::nullopt);
  EXPECT_EQ(r.namespace_uri(), "urn:d");
  EXPECT_EQ(doc->first("x")->namespace_uri(), "urn:e");
  EXPECT_EQ(doc->first("x")->attr("type"), "toc");  // the first attribute of that local name
  EXPECT_EQ(doc->first("y")->namespace_uri(), "urn:y");
  EXPECT_EQ(doc->first("z")->namespace_uri(), "urn:d");
  EXPECT_TRUE(doc->first("x")->named("x"));
  EXPECT_FALSE(doc->first("x")->named("e"));
  // Several attributes at once are what each alone is.
  const std::string_view names[] = {"lang", "e", "xmlns", "type", "missing"};
  for (const Element& element : {r, *doc->first("x")}) {
    std::optional<std::string_view> values[std::size(names)];
    element.attrs(names, values);
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(values[i], element.attr(names[i])) << names[i];
  }
}

// Walking a tree with its namespaces in scope gives every element the namespace that
// looking through its ancestors gives it, declarations that bind nothing included.
TEST(NamespaceScope, GivesEachElementTheNamespaceItsAncestorsDeclare) {
  const std::string documents[] = {
      std::string(R"(<r xmlns="urn:d" xmlns:p="urn:p" xmlns:x="http://www.w3.org/XML/1998/namespace">)") +
          R"(<p:a/><p::b/><p:c:d/><p:/><:e/><xml:f/><x:g/><h xmlns=""><i/></h></r>)",
      R"(<p:r xmlns:p="urn:1"><p:a xmlns:p="urn:2"><p:b/><c xmlns="urn:3"><p:d xmlns:p=""/></c></p:a><p:e/></p:r>)",
      // The first declaration of a name is the one that counts.
      R"(<r xmlns:p="urn:1"><a xmlns:p="" xmlns:p="urn:2"><p:b/></a><c xmlns:p="urn:3" xmlns:p=""><p:d/></c></r>)",
      R"(<r xmlns="urn:1"><a xmlns="http://www.w3.org/2000/xmlns/"><b/></a><c xmlns:xml="urn:x"><xml:d/></c></r>)",
  };
  for (const std::string& text : documents) {
    auto doc = parse_document(text, "t.xml");
    ASSERT_TRUE(doc.ok()) << text << ": " << doc.error();
    NamespaceScope scope;
    std::vector<std::string> walked, looked_up;
    const auto walk = [&](const auto& self, const Element& element) -> void {
      walked.push_back(std::string(element.local_name()) + " " + std::string(scope.enter(element)));
      looked_up.push_back(std::string(element.local_name()) + " " + std::string(element.namespace_uri()));
      for (const Element& child : element.children()) self(self, child);
      scope.leave();
    };
    walk(walk, doc->root());
    EXPECT_EQ(walked, looked_up) << text;
  }
}

}  // namespace
}  // namespace vizavev::xml
