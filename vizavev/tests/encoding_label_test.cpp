// Books whose XML documents name their encoding under any label a converter knows open,
// with their text read as UTF-8 as always; a label nothing knows refuses the document.
#include <gtest/gtest.h>

#include <string>

#include "support/epub_fixture.h"
#include "support/manifest_text.h"
#include "support/zip_fixture.h"
#include "vizavev/formats/open_any.h"

namespace vizavev {
namespace {

using testing::epub_zip;
using testing::opf_xml;
using testing::write_zip_fixture;

std::string declaration(const std::string& label) { return "<?xml version=\"1.0\" encoding=\"" + label + "\"?>\n"; }

// A book whose package document, or navigation document, declares `label`.
std::string book(const std::string& opf_label, const std::string& nav_label) {
  const std::string opf =
      opf_xml("<dc:title>Caf\xC3\xA9 \xED\x95\x9C</dc:title>",
              R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
              R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
              R"(<itemref idref="c"/>)");
  auto zip = epub_zip(declaration(opf_label) + opf.substr(opf.find("?>") + 2));
  zip.add("OEBPS/c.xhtml", "<html/>")
      .add("OEBPS/nav.xhtml",
           declaration(nav_label) +
               R"(<html xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc">)"
               "<ol><li><a href=\"c.xhtml\">\xEC\xB2\xAB \xEC\x9E\xA5</a></li></ol></nav></body></html>");
  return write_zip_fixture(zip, "book.epub");
}

TEST(EncodingLabels, BooksOpenUnderEveryLabelAConverterKnows) {
  for (const char* label : {"UTF-8", "utf8", "UTF-16", "ks_c_5601-1987", "latin-1", "x-mac-roman", "ISO-8859-1",
                            "ISO-LATIN-1", "windows-1252", "EUC-KR", "Shift_JIS", "macintosh", "HTML"}) {
    for (const bool in_nav : {false, true}) {
      auto opened = formats::open_any(book(in_nav ? "UTF-8" : label, in_nav ? label : "UTF-8"));
      ASSERT_TRUE(opened.ok()) << label << ": " << opened.error();
      const base::Json manifest = testing::manifest_of(*opened);
      EXPECT_EQ(manifest["metadata"]["title"], "Caf\xC3\xA9 \xED\x95\x9C") << label;
      ASSERT_TRUE(manifest.contains("toc")) << label;
      EXPECT_EQ(manifest["toc"][0]["title"], "\xEC\xB2\xAB \xEC\x9E\xA5") << label;
    }
  }
}

TEST(EncodingLabels, ALabelNothingKnowsRefusesItsDocument) {
  auto refused = formats::open_any(book("no-such-encoding", "UTF-8"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("malformed XML declaration"), std::string::npos) << refused.error();
  // A navigation document that cannot be read leaves the book without a table of contents.
  auto untitled = formats::open_any(book("UTF-8", "no-such-encoding"));
  ASSERT_TRUE(untitled.ok()) << untitled.error();
  EXPECT_FALSE(testing::manifest_of(*untitled).contains("toc"));
}

}  // namespace
}  // namespace vizavev
