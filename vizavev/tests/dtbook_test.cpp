#include "vizavev/formats/dtbook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/book_limits.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

// dtbook_to_xhtml in an open that holds nothing else.
base::Result<std::string> convert(std::string dtbook, std::string_view name, std::string_view title) {
  base::OpenAccount account;
  return dtbook_to_xhtml(std::move(dtbook), name, title, account);
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";

// The converted body of a DTBook whose book element holds `inner`.
std::string body_of(const std::string& inner) {
  auto out =
      convert("<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\"><head><meta name=\"x\"/></head><book>" +
                  inner + "</book></dtbook>",
              "t.xml", "T");
  EXPECT_TRUE(out.ok()) << out.error();
  const std::string prefix = kHead + "T</title></head><body>";
  const std::string suffix = "</body></html>";
  EXPECT_TRUE(out->starts_with(prefix)) << *out;
  EXPECT_TRUE(out->ends_with(suffix)) << *out;
  return out->substr(prefix.size(), out->size() - prefix.size() - suffix.size());
}

TEST(DtbookToXhtml, WritesTheFixedDocumentFrame) {
  EXPECT_EQ(kHead.size(), 95u);
  auto out = convert("<dtbook><book id=\"b\" lang=\"en\" class=\"x\"><p>x</p></book></dtbook>", "t.xml", "A & <B>");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, kHead + "A &amp; &lt;B&gt;</title></head><body id=\"b\" lang=\"en\"><p>x</p></body></html>");
}

TEST(DtbookToXhtml, MapsElementsByTheTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"<level1><hd>A</hd></level1>", "<section class=\"dtb-level1\"><h1 class=\"dtb-hd\">A</h1></section>"},
      {"<level1><level2><hd>A</hd></level2></level1>",
       "<section class=\"dtb-level1\"><section class=\"dtb-level2\"><h2 class=\"dtb-hd\">A</h2></section></section>"},
      {"<bodymatter><hd>A</hd></bodymatter>",
       "<section class=\"dtb-bodymatter\"><h1 class=\"dtb-hd\">A</h1></section>"},
      {"<level><level><level><level><level><level><level><bridgehead>A</bridgehead></level></level></level>"
       "</level></level></level></level>",
       "<section class=\"dtb-level\"><section class=\"dtb-level\"><section class=\"dtb-level\">"
       "<section class=\"dtb-level\"><section class=\"dtb-level\"><section class=\"dtb-level\">"
       "<section class=\"dtb-level\"><h6 class=\"dtb-bridgehead\">A</h6></section></section></section>"
       "</section></section></section></section>"},
      {"<hd>A</hd><doctitle>D</doctitle>", "<h1 class=\"dtb-hd\">A</h1><h1 class=\"dtb-doctitle\">D</h1>"},
      {"<leve>x</leve><levelx/>", "<div class=\"dtb-leve\">x</div><section class=\"dtb-levelx\"></section>"},
      {"<list type=\"ol\"><li>a</li></list>", "<ol class=\"dtb-list\"><li>a</li></ol>"},
      {"<list type=\"ul\"/><list/>", "<ul class=\"dtb-list\"></ul><ul class=\"dtb-list\"></ul>"},
      {"<p><sent id=\"s\" smilref=\"x.smil#a\">S</sent><w>w</w><pagenum>3</pagenum></p>",
       "<p><span id=\"s\" class=\"dtb-sent\">S</span><span class=\"dtb-w\">w</span>"
       "<span class=\"dtb-pagenum\">3</span></p>"},
      {"<line>l</line><docauthor>a</docauthor>", "<p class=\"dtb-line\">l</p><p class=\"dtb-docauthor\">a</p>"},
      {"<prodnote>n</prodnote><noteref idref=\"n\" href=\"#n\">1</noteref>",
       "<aside class=\"dtb-prodnote\">n</aside><a href=\"#n\" class=\"dtb-noteref\">1</a>"},
      {"<imggroup><img alt=\"A\" src=\"i.png\" id=\"i\" class=\"c\">lost</img><caption>C</caption></imggroup>",
       "<figure class=\"dtb-imggroup\"><img id=\"i\" src=\"i.png\" alt=\"A\"/><figcaption class=\"dtb-caption\">C"
       "</figcaption></figure>"},
      {"<br/><hr/>", "<br/><hr/>"},
      {"<table><tr><td colspan=\"2\" rowspan=\"3\">c</td></tr></table>",
       "<table><tr><td colspan=\"2\" rowspan=\"3\">c</td></tr></table>"},
      {"<poem><linegroup><line>x</line></linegroup></poem>",
       "<div class=\"dtb-poem\"><div class=\"dtb-linegroup\"><p class=\"dtb-line\">x</p></div></div>"},
      {"<custom><em>e</em></custom>", "<div class=\"dtb-custom\"><em>e</em></div>"},
      {"<P>x</P>", "<div class=\"dtb-P\">x</div>"},
      {"<p xml:lang=\"ko\">k</p>", "<p lang=\"ko\">k</p>"},
      {"<x:p xmlns:x=\"urn:x\">p</x:p>", "<p>p</p>"},
      {"<head><title>gone</title></head><meta/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.in), c.out) << c.in;
}

TEST(DtbookToXhtml, EscapesTextAndAttributesOnce) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>", "<p>a &amp; b &lt; c &gt; d \"q\" 'a'</p>"},
      {"<p>&#38;amp;</p>", "<p>&amp;amp;</p>"},
      {"<p><![CDATA[<b>]]></p>", "<p>&lt;b&gt;</p>"},
      {"<a href=\"x?a=1&amp;b=&quot;2&quot;&lt;\">l</a>", "<a href=\"x?a=1&amp;b=&quot;2&quot;&lt;\">l</a>"},
      {"<p>x<!-- gone --><?pi gone?>y</p>\n  <p>z</p>", "<p>xy</p>\n  <p>z</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.in), c.out) << c.in;
  EXPECT_EQ(escape_xml_text("&<>&amp;"), "&amp;&lt;&gt;&amp;amp;");
}

TEST(DtbookToXhtml, FindsADeepBookAndSkipsWhatSurroundsIt) {
  auto out =
      convert("<dtbook><outer><head>h</head><wrap>w<book><p>b</p></book></wrap></outer></dtbook>", "t.xml", "");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, kHead + "</title></head><body><p>b</p></body></html>");
}

TEST(DtbookToXhtml, AcceptsTheDtbookDoctypeAndRefusesEntityDeclarations) {
  const std::string doctype =
      "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-3//EN\" "
      "\"http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd\">";
  auto plain = convert("<?xml version=\"1.0\"?>" + doctype + "<dtbook><book><p>x</p></book></dtbook>", "t.xml", "t");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->ends_with("<body><p>x</p></body></html>"));

  auto entities = convert("<!DOCTYPE dtbook [<!ENTITY e \"boom\">]><dtbook><book>&e;</book></dtbook>", "t.xml", "t");
  ASSERT_FALSE(entities.ok());
  EXPECT_EQ(entities.error(), "dtbook 파싱 실패: XML with DTD detected");
}

TEST(DtbookToXhtml, ReportsBadInput) {
  auto malformed = convert("<dtbook><book></dtbook>", "t.xml", "t");
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(malformed.error().starts_with("dtbook 파싱 실패: ")) << malformed.error();
  auto no_book = convert("<dtbook><Book/><books/></dtbook>", "t.xml", "t");
  ASSERT_FALSE(no_book.ok());
  EXPECT_EQ(no_book.error(), "dtbook에 book 요소 없음");
}

// A conversion may write its markup several times as long (a quote in an attribute six
// times, a ">" in a text four, an empty element of four bytes as a pair of tags with a
// class): its text is taken from the open's account as it grows, and it stops as soon as
// the account has no room for more; with room for it, the document is written whole.
TEST(DtbookToXhtml, StopsAsSoonAsTheOpenHasNoRoomForMore) {
  const std::string quotes(10'000, '"');
  std::string elements;
  for (int i = 0; i < 2'500; ++i) elements += "<x/>";
  for (const std::string& book : {"<p id='" + quotes + "'/>", elements, "<p>" + std::string(10'000, '>') + "</p>"}) {
    const std::string dtbook = "<dtbook><book>" + book + "</book></dtbook>";
    auto whole = convert(dtbook, "t.xml", "T");
    ASSERT_TRUE(whole.ok()) << whole.error();
    // What the DTBook's tree holds while it is converted; the rest of the open's account is
    // the room the XHTML has (its text, parsed first, fits in any room tried here).
    base::OpenAccount probe;
    const auto tree = xml::Document::parse(dtbook, "t.xml", probe);
    ASSERT_TRUE(tree.ok()) << tree.error();
    const uint64_t held = base::kOpenCeiling - probe.left();
    // Room for the text beside the buffer it outgrows.
    base::OpenAccount roomy(held + 3 * whole->size());
    auto fits = dtbook_to_xhtml(dtbook, "t.xml", "T", roomy);
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(*fits, *whole);
    for (const uint64_t room : {uint64_t{whole->size() - 1}, uint64_t{whole->size() / 3}}) {
      base::OpenAccount account(held + room);
      auto refused = dtbook_to_xhtml(dtbook, "t.xml", "T", account);
      ASSERT_FALSE(refused.ok());
      const std::string prefix = "문서가 너무 큽니다: 't.xml' (";
      ASSERT_TRUE(refused.error().starts_with(prefix)) << refused.error();
      EXPECT_TRUE(refused.error().ends_with(" 바이트, 상한 " + std::to_string(room) + " 바이트)")) << refused.error();
      // What it would have held when it stopped: a buffer larger than the room beside the
      // one it had, never one for the rest.
      const uint64_t wanted = std::stoull(refused.error().substr(prefix.size()));
      EXPECT_GT(wanted, room);
      EXPECT_LE(wanted, room * 17 / 8 + 32) << book.substr(0, 20);
      // All it held is given back.
      EXPECT_EQ(account.left(), held + room);
    }
  }
}

// The XHTML is a document like any other: past the document ceiling it is refused, however
// much the book has left. 11 MiB of quotes in one attribute write 66 MiB.
TEST(DtbookToXhtml, RefusesAConversionLargerThanADocumentMayBe) {
  const std::string dtbook = "<dtbook><book><p id='" + std::string(11 << 20, '"') + "'/></book></dtbook>";
  auto refused = convert(dtbook, "t.xml", "T");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("문서가 너무 큽니다: 't.xml' (")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(" 바이트, 상한 67108864 바이트)")) << refused.error();
}

}  // namespace
}  // namespace vizavev::formats
