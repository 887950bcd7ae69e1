#include "xml/xml.h"

#include <gtest/gtest.h>

namespace vizavev::xml {
namespace {

TEST(XmlDocument, MatchesByLocalNameWhateverThePrefix) {
  auto doc = Document::parse(R"(<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/">
    <metadata><dc:title id="t">One</dc:title><title>Two</title></metadata></package>)");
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
  auto doc = Document::parse(R"(<package><metadata><dc:title opf:id="t">One</dc:title>
    <x:meta><dc:creator>Ann</dc:creator></x:meta></metadata></package>)");
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_TRUE(doc->first("title"));
  EXPECT_EQ(doc->first("title")->local_name(), "title");
  EXPECT_EQ(doc->first("title")->attr("id"), "t");
  EXPECT_EQ(doc->all("creator").size(), 1u);
  EXPECT_TRUE(doc->root().first_child("metadata")->first_child("meta"));
  EXPECT_EQ(doc->root().first_descendant("creator")->all_text(), "Ann");
}

TEST(XmlDocument, DecodesInvalidUtf8AsReplacement) {
  auto doc = Document::parse("<a>x\xFFy<![CDATA[<z>]]><!-- c --></a>");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->root().all_text(), "x\xEF\xBF\xBDy<z>");
}

TEST(XmlDocument, AcceptsPlainDoctypesAndRefusesInternalSubsets) {
  struct Case {
    const char* xml;
    bool ok;
  } cases[] = {
      {"<!DOCTYPE html><html><body/></html>", true},
      {R"(<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd"><ncx/>)", true},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd"><html>a&nbsp;b</html>)", true},
      {R"(<!DOCTYPE a [<!ENTITY x "boom">]><a>&x;</a>)", false},
      {R"(<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>)", false},
      {R"(<!DOCTYPE a [<!ELEMENT a ANY>]><a/>)", false},
      {R"(<!DOCTYPE a [<!ENTITY a "x"><!ENTITY b "&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;">]><a>&c;</a>)", false},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.xml);
    EXPECT_EQ(doc.ok(), c.ok) << c.xml << (doc.ok() ? "" : " -> " + doc.error());
    if (!c.ok && !doc.ok()) {
      EXPECT_EQ(doc.error(), "XML with DTD detected") << c.xml;
    }
  }
}

TEST(XmlDocument, ReportsMalformedDocuments) {
  for (const char* bad : {"", "<a>", "<a></b>", "text only", "<a/><b/>"}) {
    auto doc = Document::parse(bad);
    ASSERT_FALSE(doc.ok()) << bad;
    EXPECT_FALSE(doc.error().empty());
  }
}

TEST(XmlElement, FirstDescendantFollowsDocumentOrder) {
  auto doc = Document::parse("<r><a><x id='1'/></a><x id='2'/><b><x id='3'/></b></r>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->first("x")->attr("id"), "1");
  EXPECT_EQ(doc->root().children()[1].first_descendant("x"), std::nullopt);
  auto xs = doc->all("x");
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[2].attr("id"), "3");
}

}  // namespace
}  // namespace vizavev::xml
