// Every format beside EPUB and PDF, from the file on disk through open_any to the bytes
// the book server answers for each reading-order href.
#include <gtest/gtest.h>

#include <string>

#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/json.h"

namespace vizavev {
namespace {

using test_support::ZipWriter;
using testing::write_zip_fixture;

const std::string kSmilDoctype =
    R"(<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-smil/SMIL10.dtd">)";

// Opens the fixture with open_any and reads every reading-order href back.
Book open_and_read_all(const ZipWriter& zip, const std::string& profile) {
  auto book = formats::open_any(write_zip_fixture(zip));
  if (!book.ok()) {
    ADD_FAILURE() << book.error();
    return {};
  }
  const base::Json manifest = testing::manifest_of(*book);
  // The profile comes from the format's content, not its container: the DAISY 2.02 and DAISY 3
  // text books below both report the EPUB profile, and the audio-only books report the audiobook
  // profile.
  EXPECT_EQ(manifest["metadata"]["conformsTo"], profile);
  for (const base::Json& item : manifest["readingOrder"]) {
    auto bytes = publication::read_resource(*book, item["href"].get<std::string>());
    EXPECT_TRUE(bytes.ok()) << item.dump() << ": " << bytes.error();
  }
  // The book is moved out of the result once all reads are done, because the reads above borrow
  // it.
  return std::move(book).value();
}

// The manifest href percent-encodes the space that the archive entry name holds literally, so
// serving it needs `%20` decoded back to a space.
TEST(MoreFormats, PackagedWebPublicationOpensAndServesItsResources) {
  Book book = open_and_read_all(
      ZipWriter()
          .add("manifest.json",
               R"({"metadata": {"title": "P", "conformsTo": "https://readium.org/webpub-manifest/profiles/epub"},
              "readingOrder": [{"href": "text/c%201.xhtml", "type": "application/xhtml+xml"}]})")
          .add("text/c 1.xhtml", "<html/>"),
      "https://readium.org/webpub-manifest/profiles/epub");
  // One reading-order document yields a positions list whose total is 1.
  EXPECT_EQ(testing::positions_of(book.positions)["total"], 1);
  // A fragment on the href is dropped before the entry is looked up, so `#x` still reaches "text/c
  // 1.xhtml".
  EXPECT_EQ(publication::read_resource(book, "text/c%201.xhtml#x").value(), "<html/>");
}

// An LPF readingOrder may mix a bare string with an object whose location is under "url";
// open_and_read_all reads both forms, so each must resolve to its track.
TEST(MoreFormats, LpfAudiobookOpensAndServesItsTracks) {
  Book book = open_and_read_all(ZipWriter()
                                    .add("publication.json", R"({"name": "L", "readingOrder": ["audio/1.mp3",
                                       {"url": "audio/2.mp3", "duration": "PT1M"}]})")
                                    .add("audio/1.mp3", "ID3one")
                                    .add("audio/2.mp3", "ID3two"),
                                "https://readium.org/webpub-manifest/profiles/audiobook");
  EXPECT_EQ(publication::read_resource(book, "audio/2.mp3").value(), "ID3two");
}

// NCC.HTML is upper case and sits in a subfolder, next to an OPF holding "not read". This book
// opens as DAISY 2.02 only because the ncc file wins over the .opf, so the OPF's content never
// matters.
TEST(MoreFormats, Daisy202TextBookOpensAndServesItsDocuments) {
  Book book = open_and_read_all(
      ZipWriter()
          .add(
              "Book/NCC.HTML",
              R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">)"
              R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>D</title></head><body><h1><a href="s.smil#p">One</a></h1></body></html>)")
          .add("Book/s.smil",
               kSmilDoctype +
                   R"(<smil><body><par id="p"><text src="t.html#x"/><audio src="a.mp3"/></par></body></smil>)")
          .add("Book/t.html", "<html>text</html>")
          .add("Book/book.opf", "not read"),
      "https://readium.org/webpub-manifest/profiles/epub");
  // The TOC entry is resolved through the SMIL: heading link s.smil#p leads to par p, whose text
  // src t.html#x is joined with the ncc's folder to give Book/t.html#x. The title comes from the
  // heading text "One".
  EXPECT_EQ(base::to_json_text(testing::manifest_of(book)["toc"]), R"([{"href":"Book/t.html#x","title":"One"}])");
}

// A DTBook document is converted to XHTML and served from memory under its href with
// ".converted.xhtml" in place of ".xml". The archive holds its own entry under that name, so
// reading "Hello" back proves the generated copy wins over the stored one.
TEST(MoreFormats, Daisy3TextBookServesItsConvertedDtbookFromMemory) {
  const std::string opf =
      R"(<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">)"
      R"(<package><metadata><dc:Title xmlns:dc="http://purl.org/dc/elements/1.1/">Three</dc:Title></metadata><manifest>)"
      R"(<item id="t" href="text/my%20book.xml" media-type="application/x-dtbook+xml"/>)"
      R"(<item id="n" href="book.ncx" media-type="application/x-dtbncx+xml"/></manifest></package>)";
  Book book = open_and_read_all(
      ZipWriter()
          .add("content/x.OPF", opf)
          .add("content/text/my book.xml",
               R"(<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-3//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd">)"
               R"(<dtbook><book><p id="p1">Hello</p></book></dtbook>)")
          .add("content/text/my book.converted.xhtml", "stale archive copy")
          .add(
              "content/book.ncx",
              R"(<ncx><navMap><navPoint><navLabel><text>Hi</text></navLabel><content src="text/my%20book.xml#p1"/></navPoint></navMap></ncx>)"),
      "https://readium.org/webpub-manifest/profiles/epub");
  // The converted href keeps the percent-encoded space from the OPF item href and is placed under
  // the OPF's folder, "content/".
  EXPECT_EQ(testing::manifest_of(book)["readingOrder"][0]["href"], "content/text/my%20book.converted.xhtml");
  // The NCX src points at the original .xml, and it is rewritten to the converted href with its
  // fragment #p1 kept.
  EXPECT_EQ(base::to_json_text(testing::manifest_of(book)["toc"]),
            R"([{"href":"content/text/my%20book.converted.xhtml#p1","title":"Hi"}])");
  auto xhtml = publication::read_resource(book, "content/text/my%20book.converted.xhtml#p1");
  ASSERT_TRUE(xhtml.ok()) << xhtml.error();
  // The dc:Title from the OPF becomes the XHTML <title>, and the dtbook's p element keeps its id,
  // so the #p1 anchors still land.
  EXPECT_TRUE(xhtml->ends_with("<title>Three</title></head><body><p id=\"p1\">Hello</p></body></html>")) << *xhtml;
}

// The spine holds only a SMIL and no dtbook item, so the DAISY 3 reader builds an audiobook from
// the SMIL's audio clips.
TEST(MoreFormats, Daisy3AudiobookOpensAndServesItsAudio) {
  Book book = open_and_read_all(
      ZipWriter()
          .add("book.opf",
               R"(<package><manifest><item id="s" href="s.smil" media-type="application/smil"/></manifest>)"
               R"(<spine><itemref idref="s"/></spine></package>)")
          .add("s.smil", kSmilDoctype + R"(<smil><body><audio src="a.mp3"/></body></smil>)")
          .add("a.mp3", "ID3"),
      "https://readium.org/webpub-manifest/profiles/audiobook");
  EXPECT_EQ(publication::read_resource(book, "a.mp3").value(), "ID3");
}

TEST(MoreFormats, BadBooksGiveTheirTextsThroughOpenAny) {
  // An internal DTD subset declaring an entity is refused before any expansion. The public
  // doctypes used elsewhere in this file have no internal subset, and those books open.
  const std::string entity_doctype = R"(<!DOCTYPE x [<!ENTITY e "boom">]>)";
  struct Case {
    ZipWriter zip;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  // Cases cover both failure stages for each format: the structural document fails to parse, or it
  // parses but yields nothing to read. The last case shows a missing dtbook entry surfaces the
  // archive's own lookup text unchanged.
  const Case cases[] = {
      {ZipWriter().add("manifest.json", "{\"readingOrder\": "), "manifest.json 파싱 실패: "},
      {ZipWriter().add("manifest.json", "[1]"), "manifest.json 파싱 실패: top-level value is not an object"},
      {ZipWriter().add("manifest.json", R"({"readingOrder": []})"), "readingOrder 비어 있음"},
      {ZipWriter().add("publication.json", "{,}"), "publication.json 파싱 실패: "},
      {ZipWriter().add("publication.json", R"({"readingOrder": []})"), "LPF readingOrder 비어 있음"},
      {ZipWriter().add("ncc.html", entity_doctype + "<html>&e;</html>"), "ncc.html 파싱 실패: XML with DTD detected"},
      {ZipWriter().add("ncc.html", "<html><body/></html>"), "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {ZipWriter().add("a.opf", entity_doctype + "<package>&e;</package>"), "OPF 파싱 실패: XML with DTD detected"},
      {ZipWriter().add("a.opf", "<package/>"), "DAISY 3: dtbook도 오디오도 없음"},
      {ZipWriter().add("a.opf",
                       R"(<package><item id="d" href="d.xml" media-type="application/x-dtbook+xml"/></package>)"),
       "entry 'd.xml' not found: specified file not found in archive"},
  };
  for (const auto& c : cases) {
    auto book = formats::open_any(write_zip_fixture(c.zip));
    ASSERT_FALSE(book.ok()) << c.error;
    // A prefix is used where the tail of the text comes from the JSON parser. For example
    // "manifest.json 파싱 실패: " matches whatever follows the colon.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(book.error().starts_with(c.error)) << book.error();
    } else {
      EXPECT_EQ(book.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace vizavev
