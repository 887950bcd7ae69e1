/*
 * Tests open_daisy3, which opens a zipped DAISY 3 book from its OPF. Each DTBook the package lists
 * is converted to generated XHTML named by dtbook_converted_name and becomes the reading order.
 * The NCX gives a table of contents whose hrefs into SMIL pars are rewritten to the converted
 * documents by daisy_nav_from_smil. With no DTBook, the audio named by the spine's SMIL files
 * makes an audiobook. opf, dtbook, smil, ncx and nav_point build the documents, and open_book
 * opens a ZipWriter fixture with a fresh OpenAccount; further cases bound how much the documents
 * may inflate and list the errors reported.
 */
#include "vizavev/formats/daisy3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;
using testing::open_zip_fixture;

// The default title is wrapped in newlines and blanks, which the reader trims to "Two Words".
std::string opf(const std::string& manifest, const std::string& spine = "",
                const std::string& title = "<dc:Title>\n  Two Words \n</dc:Title>") {
  return R"(<?xml version="1.0"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid"><metadata><dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
         title + "</dc-metadata></metadata><manifest>" + manifest + "</manifest><spine>" + spine +
         "</spine></package>";
}

// The head's dc:Title meta does not name the book: the generated page takes the OPF title instead,
// as ConvertsDtbooksAndPointsTheTocAtThem checks.
std::string dtbook(const std::string& body) {
  return R"(<?xml version="1.0"?><!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-3//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd">)"
         R"(<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/"><head><meta name="dc:Title" content="x"/></head><book>)" +
         body + "</book></dtbook>";
}

std::string smil(const std::string& body) {
  return R"(<?xml version="1.0"?><!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-2//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd"><smil><body><seq>)" +
         body + "</seq></body></smil>";
}

std::string ncx(const std::string& nav_points) {
  return R"(<?xml version="1.0"?><!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">)"
         R"(<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>)" +
         nav_points + "</navMap></ncx>";
}

// inner holds nested navPoints, placed after content so they become children of this entry.
std::string nav_point(const std::string& label, const std::string& src, const std::string& inner = "") {
  return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>" + inner +
         "</navPoint>";
}

// Each call gets its own OpenAccount. The OPF entry defaults to dtb/book.opf, and hrefs in it
// resolve against dtb/.
base::Result<Book> open_book(const ZipWriter& zip, const std::string& opf_entry = "dtb/book.opf") {
  auto fixture = open_zip_fixture(zip);
  base::OpenAccount account;
  return open_daisy3(fixture.archive, fixture.path, opf_entry, account);
}

TEST(DtbookConvertedName, StripsEveryTrailingXml) {
  const std::pair<const char*, const char*> cases[] = {
      {"text/book.xml", "text/book.converted.xhtml"}, {"book.xml.xml", "book.converted.xhtml"},
      {"book.dtb", "book.dtb.converted.xhtml"},       {"book.XML", "book.XML.converted.xhtml"},
      {"a%20b.xml", "a%20b.converted.xhtml"},
  };
  // Only trailing lower-case ".xml" suffixes are stripped, all of them: "book.xml.xml" gives
  // "book.converted.xhtml". ".dtb" and ".XML" stay in the name, and escapes are left as they are.
  for (const auto& [path, name] : cases) EXPECT_EQ(dtbook_converted_name(path), name) << path;
}

// A text book with two DTBooks (one with an escaped name), an NCX into SMIL points and
// DTBooks at three depths, and audio that the text outcome leaves out.
ZipWriter text_book_zip() {
  // Only s1 is in the spine, and the item without a media type is left out of the reading order.
  // The NCX under nav/ reaches the SMIL file and the DTBooks through "../".
  return ZipWriter()
      .add("dtb/book.opf", opf(R"(<item id="z" href="text/book.xml" media-type="application/x-dtbook+xml"/>
                  <item id="ncx" href="nav/book.ncx" media-type="application/x-dtbncx+xml"/>
                  <item id="a" href="text/b%20two.xml" media-type="application/x-dtbook+xml"/>
                  <item id="s1" href="book.smil" media-type="application/smil"/>
                  <item id="nomedia" href="text/other.xml"/>)",
                               R"(<itemref idref="s1"/>)"))
      .add("dtb/text/book.xml", dtbook("<level1><hd>One &amp; two</hd><p id=\"p1\">x</p></level1>"))
      .add("dtb/text/b two.xml", dtbook("<p>second</p>"))
      .add("dtb/book.smil", smil(R"(<par id="s1"><text src="text/book.xml#p1"/><audio src="a.mp3"/></par>
                                    <par id="s2"><audio src="a.mp3"/></par>
                                    <par id="s3"><text src="text/b%20two.xml"/></par>
                                    <par id="s4"><text src="text/unknown.xml#q"/></par>)"))
      .add("dtb/nav/book.ncx",
           ncx(nav_point("Chapter", "../book.smil#s1",
                         nav_point("Part", "../text/book.xml#p2",
                                   nav_point("Deep", "../text/book.xml") + nav_point("Audio", "../book.smil#s2"))) +
               nav_point("Second", "../book.smil#s3") + nav_point("Unknown", "../book.smil#s4") +
               nav_point("Missing", "../gone.smil#s1") + nav_point("Escaped", "../text/b two.xml#e")));
}

TEST(OpenDaisy3, ConvertsDtbooksAndPointsTheTocAtThem) {
  auto book = open_book(text_book_zip());
  ASSERT_TRUE(book.ok()) << book.error();
  const base::Json m = testing::manifest_of(*book);
  EXPECT_EQ(m["metadata"]["title"], "Two Words");
  EXPECT_EQ(m["metadata"]["language"], "und");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub");
  // The identifier is the book's own path.
  EXPECT_EQ(m["metadata"]["identifier"], book_path(*book));
  // Both DTBooks appear in package order, renamed, and the escape in "b%20two" is kept.
  EXPECT_EQ(base::to_json_text(m["readingOrder"]),
            R"([{"href":"dtb/text/book.converted.xhtml","type":"application/xhtml+xml"},)"
            R"({"href":"dtb/text/b%20two.converted.xhtml","type":"application/xhtml+xml"}])");
  EXPECT_EQ(m["resources"], base::Json::array());
  // "Chapter" points at par s1, whose text is book.xml#p1, so it lands on the converted page with
  // that fragment. "Part" and "Deep" point at the DTBook directly and are renamed, with or without
  // a fragment. "Audio" and "Unknown" keep their SMIL hrefs, because s2 has no text and s4's text
  // is no listed DTBook. "Missing" names an absent SMIL and keeps its href. "Escaped" spells the
  // space literally yet reaches the escaped converted name.
  EXPECT_EQ(
      base::to_json_text(m["toc"]),
      R"([{"children":[{"children":[{"href":"dtb/text/book.converted.xhtml","title":"Deep"},)"
      R"({"href":"dtb/book.smil#s2","title":"Audio"}],"href":"dtb/text/book.converted.xhtml#p2","title":"Part"}],)"
      R"("href":"dtb/text/book.converted.xhtml#p1","title":"Chapter"},)"
      R"({"href":"dtb/text/b%20two.converted.xhtml","title":"Second"},)"
      R"({"href":"dtb/book.smil#s4","title":"Unknown"},)"
      R"({"href":"dtb/gone.smil#s1","title":"Missing"},)"
      R"({"href":"dtb/text/b%20two.converted.xhtml#e","title":"Escaped"}])");

  // Generated documents are keyed by the decoded archive path the resource reader looks up.
  ASSERT_EQ(book->generated.size(), 2u);
  // Conversion turns level1 into a section and hd into an h1, each with a dtb- class; it keeps
  // ids, leaves &amp; escaped and takes the page title from the OPF.
  const std::string& first = book->generated.at("dtb/text/book.converted.xhtml");
  EXPECT_TRUE(
      first.ends_with("<title>Two Words</title></head><body><section class=\"dtb-level1\">"
                      "<h1 class=\"dtb-hd\">One &amp; two</h1><p id=\"p1\">x</p></section></body></html>"))
      << first;
  EXPECT_TRUE(book->generated.at("dtb/text/b two.converted.xhtml").ends_with("<body><p>second</p></body></html>"));
  // Each converted document is short and gives one position, and the second one's href keeps its
  // escape.
  EXPECT_EQ(testing::positions_of(book->positions)["total"], 2);
  EXPECT_EQ(testing::positions_of(book->positions)["positions"][1]["href"], "dtb/text/b%20two.converted.xhtml");
}

TEST(OpenDaisy3, ListsDtbooksInPackageOrderEveryTime) {
  std::string items;
  ZipWriter zip;
  // Ids out of alphabetical order show that the reading order follows the package rather than a
  // sort by id or href. The spine is empty here, because DTBooks come from the manifest items.
  const std::string ids[] = {"zz", "b", "mm", "a", "q"};
  for (const std::string& id : ids) {
    items += "<item id=\"" + id + "\" href=\"" + id + ".xml\" media-type=\"application/x-dtbook+xml\"/>";
    zip.add("dtb/" + id + ".xml", dtbook("<p>" + id + "</p>"));
  }
  zip.add("dtb/book.opf", opf(items));
  auto book = open_book(zip);
  ASSERT_TRUE(book.ok()) << book.error();
  ASSERT_EQ(testing::manifest_of(*book)["readingOrder"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(testing::manifest_of(*book)["readingOrder"][i]["href"], "dtb/" + ids[i] + ".converted.xhtml");
  }
  EXPECT_FALSE(testing::manifest_of(*book).contains("toc"));  // no NCX item
}

// "d.xml" and "./d.xml" name the same entry, dtb/d.xml, so it is converted and listed once.
TEST(OpenDaisy3, ConvertsADtbookListedTwiceOnce) {
  auto book =
      open_book(ZipWriter()
                    .add("dtb/book.opf", opf(R"(<item id="a" href="d.xml" media-type="application/x-dtbook+xml"/>
                                                        <item id="b" href="./d.xml" media-type="application/x-dtbook+xml"/>)"))
                    .add("dtb/d.xml", dtbook("<p>x</p>")));
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["readingOrder"]),
            R"([{"href":"dtb/d.converted.xhtml","type":"application/xhtml+xml"}])");
}

TEST(OpenDaisy3, TakesTheTitleFromTheFirstTitleElementsOwnText) {
  struct Case {
    std::string title_xml;
    std::string title;
  };
  // The first title element is taken whatever the case of its name, and it is trimmed. A title
  // holding an element gives "DAISY", as does no title or an empty one. CDATA joins the text
  // around it, so " <![CDATA[Two]]> Words " trims to "Two Words".
  const Case cases[] = {
      {"<dc:title>Lower</dc:title><dc:Title>Second</dc:Title>", "Lower"},
      {"<TITLE>\t Caps \n</TITLE>", "Caps"},
      {"<dc:Title><b>Inner</b> text</dc:Title>", "DAISY"},
      {"<dc:Creator>x</dc:Creator>", "DAISY"},
      {"<dc:Title/>", "DAISY"},
      {"<dc:Title> <![CDATA[Two]]> Words </dc:Title>", "Two Words"},
      {"<dc:Title><![CDATA[Only]]></dc:Title>", "Only"},
  };
  for (const auto& c : cases) {
    auto book =
        open_book(ZipWriter()
                      .add("dtb/book.opf", opf(R"(<item id="d" href="d.xml" media-type="application/x-dtbook+xml"/>)",
                                               "", c.title_xml))
                      .add("dtb/d.xml", dtbook("<p>x</p>")));
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(testing::manifest_of(*book)["metadata"]["title"], c.title) << c.title_xml;
    // The same title goes into the generated page's title element.
    EXPECT_NE(book->generated.at("dtb/d.converted.xhtml").find("<title>" + c.title + "</title>"), std::string::npos);
  }
}

TEST(OpenDaisy3, BuildsAnAudiobookFromTheSpineWithoutDtbook) {
  // In the spine s2, nomedia, an itemref without idref, gone, s1, s2, neither nomedia (no media
  // type) nor the bare itemref contributes. gone.smil is missing and is skipped without failing
  // the book. Audio comes in first-seen order: b and a from two.smil, then c.m4a from one.smil,
  // whose text is ignored. The repeated s2 adds nothing, and never.mp3 is not listed. ".m4a" gives
  // audio/mp4.
  auto book = open_book(
      ZipWriter()
          .add("book.opf", opf(R"(<item id="s1" href="smil/one.smil" media-type="application/smil"/>
                      <item id="s2" href="smil/two.smil" media-type="application/smil"/>
                      <item id="nomedia" href="smil/three.smil"/>
                      <item id="gone" href="smil/gone.smil" media-type="application/smil"/>)",
                               R"(<itemref idref="s2"/><itemref idref="nomedia"/><itemref/><itemref idref="gone"/>
                      <itemref idref="s1"/><itemref idref="s2"/>)",
                               ""))
          .add("smil/one.smil",
               smil(R"(<par><text src="t.xml"/><audio src="../audio/a.mp3"/><audio src="../audio/c.m4a"/></par>)"))
          .add("smil/two.smil", smil(R"(<par><audio src="../audio/b.mp3"/><audio src="../audio/a.mp3"/></par>)"))
          .add("smil/three.smil", smil(R"(<par><audio src="../audio/never.mp3"/></par>)")),
      "book.opf");
  ASSERT_TRUE(book.ok()) << book.error();
  const base::Json m = testing::manifest_of(*book);
  EXPECT_EQ(m["metadata"]["title"], "DAISY");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/audiobook");
  EXPECT_EQ(base::to_json_text(m["readingOrder"]),
            R"([{"href":"audio/b.mp3","type":"audio/mpeg"},{"href":"audio/a.mp3","type":"audio/mpeg"},)"
            R"({"href":"audio/c.m4a","type":"audio/mp4"}])");
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_TRUE(book->generated.empty());
  EXPECT_EQ(book->positions.text(), R"({"positions":[],"total":0})");
}

TEST(OpenDaisy3, ReportsBooksItCannotRead) {
  const std::string dtbook_item = R"(<item id="d" href="d.xml" media-type="application/x-dtbook+xml"/>)";
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  const Case cases[] = {
      {"package with entity declarations",
       ZipWriter().add("dtb/book.opf", R"(<!DOCTYPE package [<!ENTITY e "x">]><package>&e;</package>)"),
       "OPF 파싱 실패: XML with DTD detected"},
      {"malformed package", ZipWriter().add("dtb/book.opf", "<package>"), "OPF 파싱 실패: "},
      {"package missing", ZipWriter().add("dtb/BOOK.opf", "x"),
       "entry 'dtb/book.opf' not found: specified file not found in archive"},
      {"dtbook missing", ZipWriter().add("dtb/book.opf", opf(dtbook_item)),
       "entry 'dtb/d.xml' not found: specified file not found in archive"},
      {"dtbook without book", ZipWriter().add("dtb/book.opf", opf(dtbook_item)).add("dtb/d.xml", "<dtbook/>"),
       "dtbook에 book 요소 없음"},
      {"dtbook with entity declarations",
       ZipWriter()
           .add("dtb/book.opf", opf(dtbook_item))
           .add("dtb/d.xml", R"(<!DOCTYPE dtbook [<!ENTITY e "x">]><dtbook><book>&e;</book></dtbook>)"),
       "dtbook 파싱 실패: XML with DTD detected"},
      {"two dtbooks, one converted name",
       ZipWriter()
           .add("dtb/book.opf", opf(R"(<item id="a" href="a.xml" media-type="application/x-dtbook+xml"/>
                                       <item id="b" href="a.xml.xml" media-type="application/x-dtbook+xml"/>)"))
           .add("dtb/a.xml", dtbook("<p>a</p>"))
           .add("dtb/a.xml.xml", dtbook("<p>b</p>")),
       "DAISY 3: dtbook 'dtb/a.xml'와 'dtb/a.xml.xml'의 변환 이름이 같음: dtb/a.converted.xhtml"},
      {"no dtbook, no audio",
       ZipWriter()
           .add("dtb/book.opf", opf(R"(<item id="s" href="s.smil" media-type="application/smil"/>
                                       <item id="n" href="n.ncx" media-type="application/x-dtbncx+xml"/>)",
                                    R"(<itemref idref="s"/><itemref idref="n"/>)"))
           .add("dtb/s.smil", smil(R"(<par><text src="t.xml"/></par>)")),
       "DAISY 3: dtbook도 오디오도 없음"},
      {"empty package", ZipWriter().add("dtb/book.opf", opf("")), "DAISY 3: dtbook도 오디오도 없음"},
      {"ncx past the document ceiling",
       ZipWriter()
           .add("dtb/book.opf",
                opf(dtbook_item + R"(<item id="n" href="n.ncx" media-type="application/x-dtbncx+xml"/>)"))
           .add("dtb/d.xml", dtbook("<p>a</p>"))
           .add("dtb/n.ncx", ncx(nav_point("A", "d.xml")), ZipWriter::kDeflate, (64 << 20) + 1),
       "문서가 너무 큽니다: 'dtb/n.ncx' (67108865 바이트, 상한 67108864 바이트)"},
      {"smil of an audiobook past the document ceiling",
       ZipWriter()
           .add("dtb/book.opf",
                opf(R"(<item id="s" href="s.smil" media-type="application/smil"/>)", R"(<itemref idref="s"/>)"))
           .add("dtb/s.smil", smil(R"(<audio src="a.mp3"/>)"), ZipWriter::kDeflate, (64 << 20) + 1),
       "문서가 너무 큽니다: 'dtb/s.smil' (67108865 바이트, 상한 67108864 바이트)"},
  };
  // A DTBook that is listed but absent fails the book with the archive's not-found error, unlike a
  // missing spine SMIL. a.xml and a.xml.xml would both convert to a.converted.xhtml, so that book
  // is refused. A text-only SMIL plus an NCX in the spine yields no audio and no DTBook. An NCX
  // over 64 MiB refuses the whole book, whereas an unusable NCX only drops the toc.
  for (const auto& c : cases) {
    auto book = open_book(c.zip);
    ASSERT_FALSE(book.ok()) << c.what;
    // An expected error ending in ": " is checked as a prefix only.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(book.error().starts_with(c.error)) << c.what << ": " << book.error();
    } else {
      EXPECT_EQ(book.error(), c.error) << c.what;
    }
  }
}

// A book chooses how many documents it lists, and each may inflate a thousandfold: together
// they read no more than the book's file allows (64 MiB for a small one), and never more
// than 128 MiB however large the file; past that the book is refused, whichever road reads
// them: the spine's SMIL files, those the NCX points into, the DTBooks, the NCX. SMIL files
// of 8 MiB of blanks in a large book (one with 2 MiB of audio), and DTBooks of 3 MiB each
// in a small one, show the edges.
TEST(OpenDaisy3, ReadsItsDocumentsWithinWhatTheBookMayRead) {
  // A document of `size` bytes: `open`, blanks, `close`.
  const auto padded = [](const std::string& open, size_t size, const std::string& close) {
    // size must be at least open and close together; the blanks make up the rest.
    return open + std::string(size - open.size() - close.size(), ' ') + close;
  };
  const std::string smil_text = smil("");
  // Splitting at "</seq>" puts the inserted element inside seq, with the padding after it.
  const size_t smil_head = smil_text.find("</seq>");
  const std::string audio_smil =
      padded(smil_text.substr(0, smil_head) + R"(<audio src="a.mp3"/>)", 8 << 20, smil_text.substr(smil_head));
  const std::string point_smil = padded(smil_text.substr(0, smil_head) + R"(<par id="p"><text src="t.xml#x"/></par>)",
                                        8 << 20, smil_text.substr(smil_head));
  const std::string dtbook_text = dtbook("<p>");
  const size_t dtbook_tail = dtbook_text.find("</book>");
  // The paragraph opens in the head part and closes in the tail, so the 3 MiB of blanks are its
  // text.
  const std::string long_dtbook =
      padded(dtbook_text.substr(0, dtbook_tail), 3 << 20, "</p>" + dtbook_text.substr(dtbook_tail));
  enum Shape { kSpine, kNcx, kDtbooks };
  struct Case {
    Shape shape;
    int files;
    bool large;
    std::string refused_at;  // the first document past what the book may read; empty when it opens
    size_t ncx_size = 0;     // with DTBooks: an NCX listing them, grown to this size
  } cases[] = {
      {kSpine, 15, true, ""},
      {kSpine, 16, true, "dtb/s15.smil"},
      {kNcx, 15, true, ""},
      {kNcx, 16, true, "dtb/s15.smil"},
      {kDtbooks, 21, false, ""},
      {kDtbooks, 22, false, "dtb/d21.xml"},
      {kDtbooks, 21, false, "", 512 << 10},
      {kDtbooks, 21, false, "dtb/n.ncx", 2 << 20},
  };
  // Fifteen spine SMIL files of 8 MiB (120 MiB) fit a large book, and s15.smil is refused; the
  // same holds when only the NCX names them. Twenty-one DTBooks of 3 MiB (63 MiB) fit a small
  // book, and d21.xml is refused. Beside 21 DTBooks, an NCX of 512 KiB still fits, while one of 2
  // MiB is refused naming n.ncx, so the NCX is counted after the DTBooks.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape) + ": " + std::to_string(c.files) + (c.large ? " in a large book" : ""));
    const std::string prefix = c.shape == kDtbooks ? "d" : "s";
    const std::string suffix = c.shape == kDtbooks ? ".xml" : ".smil";
    std::string items, spine, nav_points;
    std::vector<std::string> files;
    // Each id gets a manifest item, an itemref and a nav point into its file; the switch below
    // picks which of these a shape uses.
    for (int i = 0; i < c.files; ++i) {
      const std::string id = prefix + std::to_string(i);
      const std::string type = c.shape == kDtbooks ? "application/x-dtbook+xml" : "application/smil";
      items += "<item id=\"" + id + "\" href=\"" + id + suffix + "\" media-type=\"" + type + "\"/>";
      spine += "<itemref idref=\"" + id + "\"/>";
      nav_points += nav_point("N", id + suffix + "#p");
      files.push_back("dtb/" + id + suffix);
    }
    ZipWriter zip;
    switch (c.shape) {
      case kSpine:
        zip.add("dtb/book.opf", opf(items, spine));
        // Each spine SMIL names the same a.mp3.
        testing::add_deflated_copies(zip, files, audio_smil);
        break;
      case kNcx:
        // These SMIL files are in no manifest item: only the NCX's nav points lead to them, and
        // resolving each one reads it.
        zip.add("dtb/book.opf", opf(R"(<item id="t" href="t.xml" media-type="application/x-dtbook+xml"/>)"
                                    R"(<item id="n" href="n.ncx" media-type="application/x-dtbncx+xml"/>)"))
            .add("dtb/t.xml", dtbook(R"(<p id="x">x</p>)"))
            .add("dtb/n.ncx", ncx(nav_points));
        testing::add_deflated_copies(zip, files, point_smil);
        break;
      case kDtbooks: {
        const std::string ncx_text = ncx(nav_points);
        const size_t end = ncx_text.find("</navMap>");
        zip.add("dtb/book.opf", opf(items + R"(<item id="n" href="n.ncx" media-type="application/x-dtbncx+xml"/>)"))
            .add("dtb/n.ncx",
                 padded(ncx_text.substr(0, end), std::max(c.ncx_size, ncx_text.size()), ncx_text.substr(end)));
        testing::add_deflated_copies(zip, files, long_dtbook);
        break;
      }
    }
    // Stored, so its full 2 MiB counts toward the book's file and makes the book a large one.
    if (c.large) zip.add("a.mp3", std::string(2 << 20, '\0'), ZipWriter::kStored);
    auto book = open_book(zip);
    if (c.refused_at.empty()) {
      ASSERT_TRUE(book.ok()) << book.error();
      const base::Json manifest = testing::manifest_of(*book);
      // The spine and NCX shapes give one reading-order item: the a.mp3 shared by the spine SMIL
      // files, or the single DTBook t.xml.
      EXPECT_EQ(manifest["readingOrder"].size(), c.shape == kDtbooks ? static_cast<size_t>(c.files) : 1u);
      // The spine shape lists no NCX, so it has no toc.
      if (c.shape != kSpine) {
        EXPECT_EQ(manifest["toc"].size(), static_cast<size_t>(c.files));
      }
    } else {
      ASSERT_FALSE(book.ok());
      EXPECT_TRUE(book.error().starts_with("책의 문서가 너무 많이 풀립니다: '" + c.refused_at + "' ("))
          << book.error();
    }
  }
}

TEST(OpenDaisy3, OpensWithoutTocWhenTheNcxIsUnusable) {
  const std::string items = R"(<item id="d" href="d.xml" media-type="application/x-dtbook+xml"/>
                               <item id="n" href="n.ncx" media-type="application/x-dtbncx+xml"/>)";
  // The empty string stands for an absent NCX entry; the others are an unclosed root and a navMap
  // with no points.
  for (const std::string& ncx_text : {std::string(), std::string("<ncx>"), ncx("")}) {
    ZipWriter zip;
    zip.add("dtb/book.opf", opf(items)).add("dtb/d.xml", dtbook("<p>x</p>"));
    if (!ncx_text.empty()) zip.add("dtb/n.ncx", ncx_text);
    auto book = open_book(zip);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_FALSE(testing::manifest_of(*book).contains("toc")) << ncx_text;
  }
}

TEST(DaisyNavFromSmil, RewritesHrefsAtEveryDepthAndKeepsOtherMembers) {
  // The entry's upper-case ".SMIL" extension is still treated as SMIL when the toc is rewritten.
  auto fixture = open_zip_fixture(ZipWriter().add("s.SMIL", smil(R"(<par id="a"><text src="t.xml#x"/></par>)")));
  // Maps an archive path to the name of its converted document.
  const DtbookRenames renames = {{"t.xml", "t.converted.xhtml"}};
  struct Case {
    const char* toc;
    const char* rewritten;
  };
  // An SMIL href is replaced by its par's text target, renamed, and other members are kept.
  // Renaming reaches the third level and keeps an empty fragment. The href ".smil", a number, a
  // name absent from renames and a bare string all pass through unchanged. A top-level object is
  // left as it is. A non-array children member is kept while its sibling href is renamed, and
  // members come out in sorted order.
  const Case cases[] = {
      {R"([{"href":"s.SMIL#a","title":"A","extra":1}])", R"([{"extra":1,"href":"t.converted.xhtml#x","title":"A"}])"},
      {R"([{"title":"L1","children":[{"title":"L2","children":[{"href":"t.xml#","title":"L3"}]}]}])",
       R"([{"children":[{"children":[{"href":"t.converted.xhtml#","title":"L3"}],"title":"L2"}],"title":"L1"}])"},
      {R"([{"href":".smil"},{"href":5},{"href":"other.xml#a"},"text"])",
       R"([{"href":".smil"},{"href":5},{"href":"other.xml#a"},"text"])"},
      {R"({"href":"t.xml"})", R"({"href":"t.xml"})"},
      {R"([{"href":"t.xml","children":"x"}])", R"([{"children":"x","href":"t.converted.xhtml"}])"},
  };
  for (const auto& c : cases) {
    // Fresh documents, account and cache per case, so nothing read for one case is reused in the
    // next.
    publication::BookDocuments documents(fixture.archive);
    base::OpenAccount account;
    SmilCache cache(account);
    base::JsonWriter out;
    ASSERT_TRUE(
        daisy_nav_from_smil(base::to_json_text(base::Json::parse(c.toc)), documents, cache, renames, out).ok());
    EXPECT_EQ(out.text(), c.rewritten) << c.toc;
  }
}

}  // namespace
}  // namespace vizavev::formats
