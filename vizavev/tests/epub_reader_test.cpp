/*
 * Tests the EPUB reader's `parse`, which turns an archive path into a Book: the manifest
 * (metadata, reading order, resources, cover, table of contents), the positions list, and the
 * protection records taken from encryption.xml. Each test builds an archive in memory with
 * ZipWriter and the fixture helpers (`opf_xml`, `epub_zip`), writes it to a fixture file, parses
 * that file, and reads the result through `manifest_of` and `positions_of`. Successful parses go
 * through `parse_ok`, so an unexpected failure ends the test with the reader's own error text.
 * Refusals are checked against their exact text, or only for being non-empty where a case allows
 * any text.
 */
#include "vizavev/epub/epub_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/epub_fixture.h"
#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/log.h"

namespace vizavev::epub {
namespace {

using test_support::ZipWriter;
using testing::encrypted_data;
using testing::encryption_xml;
using testing::epub_zip;
using testing::opf_xml;
using testing::write_zip_fixture;

// Wraps a body in a root that declares both the XHTML and the epub namespaces, so
// `epub:type="toc"` in the tests' navigation documents is a namespaced attribute rather than an
// unbound prefix.
std::string xhtml(const std::string& body) {
  return R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>)" + body +
         "</body></html>";
}

// Writes the archive to a fixture file named book.epub and parses that path, which sends every
// test through the same file-based entry point real books use.
base::Result<Book> parse_zip(const ZipWriter& zip) { return parse(write_zip_fixture(zip, "book.epub")); }

// Throws instead of asserting, because it returns a value; gtest reports the uncaught exception as
// a failure carrying the parse error.
Book parse_ok(const ZipWriter& zip) {
  auto book = parse_zip(zip);
  if (!book.ok()) throw std::runtime_error(book.error());
  return std::move(book).value();
}

TEST(EpubParse, ReadsACompleteEpub3) {
  // The manifest lists items in a different order from the spine, so the expectations below show
  // that readingOrder follows the spine and resources keep manifest order. Spaces around the title
  // are trimmed, "pre-paginated" becomes layout "fixed", and the spine's rtl direction becomes
  // readingProgression.
  const std::string opf = opf_xml(
      R"(<dc:title> Moby Dick </dc:title><dc:language>en-GB</dc:language><dc:identifier>urn:isbn:1</dc:identifier>
         <dc:creator>Herman Melville</dc:creator><meta property="rendition:layout">pre-paginated</meta>)",
      R"(<item id="css" href="style/main.css" media-type="text/css"/>
         <item id="c2" href="text/c2.xhtml" media-type="application/xhtml+xml"/>
         <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
         <item id="img" href="images/cover.jpg" media-type="image/jpeg" properties="cover-image"/>
         <item id="c1" href="text/c1.xhtml" media-type="application/xhtml+xml"/>)",
      R"(<itemref idref="c1"/><itemref idref="c2" linear="no"/>)", R"( page-progression-direction="rtl")");
  ZipWriter zip = epub_zip(opf);
  // The chapters differ in size so that the positions total depends on how much each one holds.
  zip.add("OEBPS/text/c1.xhtml", std::string(3000, 'a'))
      .add("OEBPS/text/c2.xhtml", "b")
      .add("OEBPS/nav.xhtml",
           xhtml(R"(<nav epub:type="toc"><ol><li><a href="text/c1.xhtml#top">One</a></li></ol></nav>)"))
      .add("OEBPS/style/main.css", "body{}")
      .add("OEBPS/images/cover.jpg", "jpg");
  Book book = parse_ok(zip);

  // With no encryption.xml and no marker, the book is read from its ZIP with no engine error, and
  // no protection, declared lengths or generated entries are recorded.
  ASSERT_TRUE(std::holds_alternative<ZipSource>(book.source));
  EXPECT_EQ(book_path(book), std::get<ZipSource>(book.source).path);
  EXPECT_EQ(book.vireo_error, std::nullopt);
  EXPECT_TRUE(book.protection.empty());
  EXPECT_TRUE(book.declared_lengths.empty());
  EXPECT_TRUE(book.generated.empty());

  const base::Json m = testing::manifest_of(book);
  EXPECT_EQ(m["metadata"],
            base::Json::parse(R"({"title": "Moby Dick", "language": "en-GB", "identifier": "urn:isbn:1",
      "conformsTo": "https://readium.org/webpub-manifest/profiles/epub", "author": "Herman Melville",
      "layout": "fixed", "readingProgression": "rtl"})"));
  EXPECT_EQ(m["readingOrder"], base::Json::parse(R"([
      {"href": "OEBPS/text/c1.xhtml", "type": "application/xhtml+xml"},
      {"href": "OEBPS/text/c2.xhtml", "type": "application/xhtml+xml"}])"));
  // The spine item c2 is not repeated here even though it is linear="no"; the cover-image item is
  // the only one with rel "cover".
  EXPECT_EQ(m["resources"], base::Json::parse(R"([
      {"href": "OEBPS/style/main.css", "type": "text/css"},
      {"href": "OEBPS/nav.xhtml", "type": "application/xhtml+xml"},
      {"href": "OEBPS/images/cover.jpg", "type": "image/jpeg", "rel": "cover"}])"));
  // The nav link "text/c1.xhtml#top" is resolved against the folder of nav.xhtml, giving an
  // archive path under OEBPS, and the fragment is kept.
  EXPECT_EQ(m["toc"], base::Json::parse(R"([{"title": "One", "href": "OEBPS/text/c1.xhtml#top"}])"));
  EXPECT_EQ(testing::positions_of(book.positions)["total"], 3);  // 3000 bytes give 2 positions, the small chapter 1
}

TEST(EpubParse, FailsWithOneClearTextOnBrokenContainers) {
  const std::string opf = opf_xml("", "", "");
  struct Case {
    std::string name;
    ZipWriter zip;
    std::string expected;  // exact text, or a prefix when it ends with "*"
  };
  ZipWriter no_container;
  no_container.add("mimetype", "application/epub+zip").add("OEBPS/content.opf", opf);
  ZipWriter malformed_container;
  malformed_container.add("META-INF/container.xml", "<container><rootfiles>");
  ZipWriter entity_container;
  // The entity points at a file outside the archive; the expected text shows the document is
  // refused because it has a DTD, so the entity is never expanded.
  entity_container.add("META-INF/container.xml",
                       R"(<!DOCTYPE c [<!ENTITY x SYSTEM "file:///etc/passwd">]><container>&x;</container>)");
  ZipWriter second_rootfile;
  // The first rootfile has no full-path; the expected text shows the reader does not go on to the
  // second, complete rootfile.
  second_rootfile
      .add("META-INF/container.xml",
           R"(<container><rootfiles><rootfile media-type="x"/><rootfile full-path="OEBPS/content.opf"/>)"
           R"(</rootfiles></container>)")
      .add("OEBPS/content.opf", opf);
  ZipWriter missing_opf;
  missing_opf.add("META-INF/container.xml", testing::container_xml("OEBPS/content.opf"));
  ZipWriter forged_opf;
  // The directory claims 1 GiB for a small package document; only that some refusal text comes
  // back is checked.
  forged_opf.add("META-INF/container.xml", testing::container_xml("OEBPS/content.opf"))
      .add("OEBPS/content.opf", opf, ZipWriter::kDeflate, 1u << 30);
  ZipWriter escaping_opf;
  // The escaping path is looked up as an archive entry name and fails as not found, so nothing
  // outside the archive is opened.
  escaping_opf.add("META-INF/container.xml", testing::container_xml("../../etc/passwd"));

  Case cases[] = {
      {"no container", no_container, "entry 'META-INF/container.xml' not found: specified file not found in archive"},
      {"malformed container", malformed_container, "*"},
      {"entity declarations", entity_container, "XML with DTD detected"},
      {"first rootfile without full-path", second_rootfile, "no rootfile in container.xml"},
      {"missing OPF", missing_opf, "entry 'OEBPS/content.opf' not found: specified file not found in archive"},
      {"forged OPF size", forged_opf, "*"},
      {"OPF path outside the archive", escaping_opf,
       "entry '../../etc/passwd' not found: specified file not found in archive"},
      {"entity in OPF", epub_zip(R"(<!DOCTYPE p [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;">]><package>&b;</package>)"),
       "XML with DTD detected"},
  };
  for (const auto& c : cases) {
    auto book = parse_zip(c.zip);
    ASSERT_FALSE(book.ok()) << c.name;
    // A case whose expected text is "*" only requires that the refusal text is not empty.
    if (c.expected.ends_with("*")) {
      EXPECT_FALSE(book.error().empty()) << c.name;
    } else {
      EXPECT_EQ(book.error(), c.expected) << c.name;
    }
  }
}

TEST(EpubParse, ReportsUnreadableFilesAndNonZips) {
  // Writes an empty archive only to get the fixture directory, so the missing and the non-archive
  // files sit beside it.
  const std::string dir = std::filesystem::path(write_zip_fixture(ZipWriter())).parent_path().string();
  const std::string missing = dir + "/missing.epub";
  auto book = parse(missing);
  ASSERT_FALSE(book.ok());
  // The text gives the path, the system message and the OS error number, so a missing file is told
  // apart from an archive that fails to parse.
  EXPECT_EQ(book.error(), "open '" + missing + "': No such file or directory (os error 2)");

  const std::string text_file = dir + "/plain.epub";
  std::ofstream(text_file) << "just text, no archive";
  auto not_zip = parse(text_file);
  ASSERT_FALSE(not_zip.ok());
  EXPECT_TRUE(not_zip.error().starts_with("not a zip: ")) << not_zip.error();
}

// Title falls back to "Untitled" when the first dc:title is empty or holds a comment or a child
// element; a whitespace-only title becomes "" instead, and a later dc:title is never consulted.
// Language defaults to "en" and identifier to "", and an empty creator gives no author. The
// direction is kept only for exact lowercase "ltr" here. Layout comes from the first
// rendition:layout only, so "scrolled" followed by "reflowable" gives no layout.
TEST(EpubParse, AppliesTheMetadataTextRule) {
  struct Case {
    const char* metadata;
    const char* spine_attrs;
    base::Json expected;
  } cases[] = {
      {"<dc:title></dc:title><dc:creator></dc:creator>",
       "",
       {{"title", "Untitled"}, {"language", "en"}, {"identifier", ""}}},
      {"<dc:title>  \n </dc:title><dc:language> fr </dc:language><dc:creator> </dc:creator>",
       "",
       {{"title", ""}, {"language", "fr"}, {"identifier", ""}}},
      {"<dc:title><!-- c -->Hidden</dc:title><dc:title>Second</dc:title><dc:identifier>id</dc:identifier>",
       R"( page-progression-direction="default")",
       {{"title", "Untitled"}, {"language", "en"}, {"identifier", "id"}}},
      {R"(<dc:title><b>Bold</b></dc:title><meta property="rendition:layout">reflowable</meta>)",
       R"( page-progression-direction="LTR")",
       {{"title", "Untitled"}, {"language", "en"}, {"identifier", ""}, {"layout", "reflowable"}}},
      {R"(<meta property="other">pre-paginated</meta><meta property="rendition:layout"> pre-paginated </meta>)",
       R"( page-progression-direction="ltr")",
       {{"title", "Untitled"},
        {"language", "en"},
        {"identifier", ""},
        {"layout", "fixed"},
        {"readingProgression", "ltr"}}},
      {R"(<meta property="rendition:layout">scrolled</meta><meta property="rendition:layout">reflowable</meta>)",
       "",
       {{"title", "Untitled"}, {"language", "en"}, {"identifier", ""}}},
  };
  for (const auto& c : cases) {
    Book book = parse_ok(epub_zip(opf_xml(c.metadata, "", "", c.spine_attrs)));
    base::Json metadata = testing::manifest_of(book)["metadata"];
    // conformsTo is the same for every EPUB, so it is removed to keep each expectation to the
    // fields the rule decides.
    metadata.erase("conformsTo");
    EXPECT_EQ(metadata, c.expected) << c.metadata;
  }
}

// The dc prefix is never bound to a namespace, yet the reader still takes title, language,
// identifier and creator from these elements.
TEST(EpubParse, ReadsMetadataWhoseDublinCorePrefixIsNeverDeclared) {
  const std::string opf = R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0">)"
                          R"(<metadata><dc:title>Undeclared</dc:title><dc:language>ko</dc:language>)"
                          R"(<dc:identifier>urn:x:1</dc:identifier><dc:creator>Kim</dc:creator></metadata>)"
                          R"(<manifest/><spine/></package>)";
  base::Json metadata = testing::manifest_of(parse_ok(epub_zip(opf)))["metadata"];
  EXPECT_EQ(metadata["title"], "Undeclared");
  EXPECT_EQ(metadata["language"], "ko");
  EXPECT_EQ(metadata["identifier"], "urn:x:1");
  EXPECT_EQ(metadata.value("author", base::Json()), "Kim");
}

TEST(EpubParse, BuildsReadingOrderAndResourcesFromTheItems) {
  // Item "b" appears twice and the later href wins, giving b.xhtml. An item without an id, an item
  // without a media type, the id "ghost", and an itemref without idref all drop out. A repeated
  // itemref appears twice, and "./img/../pic.png" is normalised to pic.png.
  const std::string opf =
      opf_xml("", R"(<item id="a" href="a.xhtml" media-type="application/xhtml+xml"/>
             <item id="b" href="b-old.xhtml" media-type="application/xhtml+xml"/>
             <item href="no-id.xhtml" media-type="application/xhtml+xml"/>
             <item id="no-type" href="x.css"/>
             <item id="img" href="./img/../pic.png" media-type="image/png"/>
             <item id="b" href="b.xhtml" media-type="application/xhtml+xml"/>)",
              R"(<itemref idref="a"/><itemref idref="ghost"/><itemref/><itemref idref="b"/><itemref idref="a"/>)");
  // The package document is at the archive root, so hrefs carry no folder prefix.
  Book book = parse_ok(epub_zip(opf, "content.opf"));
  EXPECT_EQ(testing::manifest_of(book)["readingOrder"], base::Json::parse(R"([
      {"href": "a.xhtml", "type": "application/xhtml+xml"},
      {"href": "b.xhtml", "type": "application/xhtml+xml"},
      {"href": "a.xhtml", "type": "application/xhtml+xml"}])"));
  EXPECT_EQ(testing::manifest_of(book)["resources"],
            base::Json::parse(R"([{"href": "pic.png", "type": "image/png"}])"));
  // Three reading-order entries give three positions, though none of the chapters is stored in the
  // archive.
  EXPECT_EQ(testing::positions_of(book.positions)["total"], 3);
}

TEST(EpubParse, AForgedChapterSizeMakesNoLongPositionsList) {
  // A book of a few hundred bytes whose directory claims 4 GiB for its chapter.
  ZipWriter zip = epub_zip(
      opf_xml("", R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)", R"(<itemref idref="c"/>)"));
  // 0xFFFFFFFE is just under 4 GiB, the largest size a 32-bit ZIP field holds without needing
  // ZIP64; the chapter really holds seven bytes.
  zip.add("OEBPS/c.xhtml", "<html/>", ZipWriter::kDeflate, 0xFFFFFFFE);
  const Book book = parse_ok(zip);
  // The bounds show positions follow the bytes actually read, not the claimed size, which at one
  // position per 1024 bytes would be millions.
  EXPECT_LT(book.positions.total(), 20u);
  EXPECT_LT(book.positions.text().size(), 4000u);
}

// Rules in order: the first item with property cover-image, which must be an image or there is no
// cover; then the cover meta's content as an id, then as an href; then an item whose id is
// cover-image, then one whose id is cover. Media types are compared exactly, so "Image/jpeg" is
// not an image.
TEST(EpubParse, ChoosesTheCoverByTheFirstRuleThatNamesAnItem) {
  struct Case {
    const char* name;
    const char* metadata;
    const char* manifest;
    const char* cover;  // href, or "" for no cover
  } cases[] = {
      {"cover-image property", R"(<meta name="cover" content="other"/>)",
       R"(<item id="other" href="other.jpg" media-type="image/jpeg"/>
          <item id="c" href="c.png" media-type="image/png" properties="x cover-image"/>)",
       "OEBPS/c.png"},
      {"property on a non-image ends the search", R"(<meta name="cover" content="other"/>)",
       R"(<item id="other" href="other.jpg" media-type="image/jpeg"/>
          <item id="c" href="c.xhtml" media-type="application/xhtml+xml" properties="cover-image"/>)",
       ""},
      {"meta names an id", R"(<meta name="cover" content="pic"/>)",
       R"(<item id="pic" href="p.gif" media-type="image/gif"/><item id="cover" href="x.jpg" media-type="image/jpeg"/>)",
       "OEBPS/p.gif"},
      {"meta names an href", R"(<meta name="cover" content="images/cover.jpg"/>)",
       R"(<item id="first" href="images/cover.jpg" media-type="image/jpeg"/>
          <item id="second" href="images/./cover.jpg" media-type="image/png"/>)",
       "OEBPS/images/cover.jpg"},
      {"meta without content falls through", R"(<meta name="cover"/>)",
       R"(<item id="cover" href="cv.jpg" media-type="image/jpeg"/>)", "OEBPS/cv.jpg"},
      {"cover-image id before cover id", "",
       R"(<item id="cover" href="a.jpg" media-type="image/jpeg"/><item id="cover-image" href="b.jpg" media-type="image/jpeg"/>)",
       "OEBPS/b.jpg"},
      {"media type compared case-sensitively", "", R"(<item id="cover" href="a.jpg" media-type="Image/jpeg"/>)", ""},
      {"only the first cover-image element counts, complete or not", "",
       R"(<item id="gone" properties="cover-image"/><item id="d" href="d.png" media-type="image/png" properties="cover-image"/>)",
       ""},
      {"an incomplete cover-image element names a complete item by its id", "",
       R"(<item id="pic" properties="cover-image"/><item id="pic" href="p.png" media-type="image/png"/>)",
       "OEBPS/p.png"},
  };
  // Each case gets a fresh package with the case's metadata and manifest and an empty spine.
  for (const auto& c : cases) {
    Book book = parse_ok(epub_zip(opf_xml(c.metadata, c.manifest, "")));
    std::string found;
    const base::Json manifest = testing::manifest_of(book);
    for (const base::Json& link : manifest["resources"]) {
      // Counting every rel "cover" link catches a book that marks two covers as well as one that
      // picks the wrong item.
      if (link.value("rel", "") == "cover") {
        EXPECT_TRUE(found.empty()) << c.name << ": two covers";
        found = link["href"];
      }
    }
    EXPECT_EQ(found, c.cover) << c.name;
  }
}

TEST(EpubParse, FallsBackToTheNcxWhenTheNavigationDocumentGivesNothing) {
  const std::string ncx = R"(<ncx><navMap><navPoint><navLabel><text>From NCX</text></navLabel>
      <content src="c1.xhtml"/></navPoint></navMap></ncx>)";
  const std::string other_ncx = R"(<ncx><navMap><navPoint><navLabel><text>Other</text></navLabel>
      <content src="c1.xhtml"/></navPoint></navMap></ncx>)";
  const std::string items = R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>
      <item id="other" href="toc/other.ncx" media-type="application/x-dtbncx+xml"/>
      <item id="ncx" href="toc/toc.ncx" media-type="application/x-dtbncx+xml"/>)";
  // NCX content paths are resolved against the NCX's own folder, OEBPS/toc, not against the
  // package document's.
  const base::Json from_ncx = base::Json::parse(R"([{"title": "From NCX", "href": "OEBPS/toc/c1.xhtml"}])");
  const base::Json from_other = base::Json::parse(R"([{"title": "Other", "href": "OEBPS/toc/c1.xhtml"}])");

  {  // the nav item names no entry; the spine's toc attribute picks the NCX
    ZipWriter zip = epub_zip(
        opf_xml("",
                items + R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                R"(<itemref idref="c1"/>)", R"( toc="ncx")"));
    zip.add("OEBPS/toc/toc.ncx", ncx).add("OEBPS/toc/other.ncx", other_ncx);
    EXPECT_EQ(testing::manifest_of(parse_ok(zip))["toc"], from_ncx);
  }
  {  // an empty nav; without a toc attribute the first NCX item in document order wins
    ZipWriter zip = epub_zip(
        opf_xml("",
                items + R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                R"(<itemref idref="c1"/>)"));
    zip.add("OEBPS/nav.xhtml", xhtml(R"(<nav epub:type="toc"><ol/></nav>)"))
        .add("OEBPS/toc/toc.ncx", ncx)
        .add("OEBPS/toc/other.ncx", other_ncx);
    EXPECT_EQ(testing::manifest_of(parse_ok(zip))["toc"], from_other);
  }
  {  // NCX named but missing: no toc at all
    ZipWriter zip = epub_zip(opf_xml("", items, R"(<itemref idref="c1"/>)", R"( toc="ncx")"));
    EXPECT_FALSE(testing::manifest_of(parse_ok(zip)).contains("toc"));
  }
  {  // a percent-escaped nav href is read by its decoded name, resolved from its folder
    ZipWriter zip = epub_zip(
        opf_xml("",
                R"(<item id="nav" href="nav%20dir/toc.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                ""));
    zip.add("OEBPS/nav dir/toc.xhtml",
            xhtml(R"(<nav epub:type="toc"><ol><li><a href="c.xhtml">C</a></li></ol></nav>)"));
    // The link is resolved from the decoded folder name, but the href it produces keeps the
    // percent-escaped form.
    EXPECT_EQ(testing::manifest_of(parse_ok(zip))["toc"],
              base::Json::parse(R"([{"title": "C", "href": "OEBPS/nav%20dir/c.xhtml"}])"));
  }
}

// Only complete items can be the navigation document; among them, the last with "nav" in its
// properties is used. A later item reusing the nav item's id but lacking the property does not
// take the role away.
TEST(EpubParse, TakesTheNavigationDocumentFromTheLastItemMarkedNav) {
  const std::string nav_a = xhtml(R"(<nav epub:type="toc"><ol><li><a href="a.xhtml">A</a></li></ol></nav>)");
  const std::string nav_b = xhtml(R"(<nav epub:type="toc"><ol><li><a href="b.xhtml">B</a></li></ol></nav>)");
  struct Case {
    const char* name;
    const char* manifest;
    const char* toc_href;
  } cases[] = {
      {"the last of two", R"(<item id="a" href="a-nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                             <item id="b" href="b-nav.xhtml" media-type="application/xhtml+xml" properties="x nav"/>)",
       "OEBPS/b.xhtml"},
      {"an incomplete item is no nav",
       R"(<item id="a" href="a-nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                                          <item id="b" href="b-nav.xhtml" properties="nav"/>)",
       "OEBPS/a.xhtml"},
      {"still the nav when its id is taken again",
       R"(<item id="a" href="a-nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                                                      <item id="a" href="b-nav.xhtml" media-type="application/xhtml+xml"/>)",
       "OEBPS/a.xhtml"},
  };
  for (const auto& c : cases) {
    ZipWriter zip = epub_zip(opf_xml("", c.manifest, ""));
    // Both navigation documents are stored, so the chosen one is known from the href of the first
    // toc entry: a.xhtml or b.xhtml.
    zip.add("OEBPS/a-nav.xhtml", nav_a).add("OEBPS/b-nav.xhtml", nav_b);
    const Book book = parse_ok(zip);
    ASSERT_TRUE(testing::manifest_of(book).contains("toc")) << c.name;
    EXPECT_EQ(testing::manifest_of(book)["toc"][0]["href"], c.toc_href) << c.name;
  }
}

// Every reference costs its own length, however much text follows it: a book of a few
// kilobytes whose documents hold hundreds of thousands of references opens at once (each
// reference once measured the whole rest of its text).
TEST(EpubParse, ExpandsLongRunsOfReferencesInOneReading) {
  // 800,000 references make a cost that grows with the square of the text length run far too long,
  // while a single pass finishes at once.
  constexpr int kReferences = 800'000;
  const auto times = [](std::string_view unit, int n) {
    std::string out;
    // Reserving the full length up front keeps building the 800,000 copies to one allocation.
    out.reserve(unit.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string items = R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>
      <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)";
  const auto nav = [&](const std::string& href, const std::string& label) {
    return xhtml(R"(<nav epub:type="toc"><ol><li><a href=")" + href + R"(">)" + label + "</a></li></ol></nav>");
  };
  struct Case {
    const char* where;
    std::string title;  // the package document's
    std::string nav;
    std::string read_title;
    base::Json toc;  // null: the navigation document is refused, so there is none
  } cases[] = {
      {"a label of named references", "T", nav("c1.xhtml", times("&amp;", kReferences)), "T",
       base::Json::parse(R"([{"href": "OEBPS/c1.xhtml"}])")},
      {"a title of decimal references", times("&#65;", kReferences), nav("c1.xhtml", "C"),
       std::string(kReferences, 'A'), base::Json::parse(R"([{"href": "OEBPS/c1.xhtml", "title": "C"}])")},
      {"an href of hexadecimal references", "T", nav(times("&#x62;", kReferences), "C"), "T",
       base::Json::parse(R"([{"title": "C"}])")},
      {"a label of ampersands with no semicolon", "T", nav("c1.xhtml", times("&", kReferences)), "T", nullptr},
      {"a label of unfinished references", "T", nav("c1.xhtml", times("&amp", kReferences)), "T", nullptr},
  };
  // These expectations are set after the initialiser because they are long runtime strings:
  // 800,000 "&amp;" decode to as many ampersands, and 800,000 "&#x62;" give a href of as many "b"
  // characters.
  cases[0].toc[0]["title"] = std::string(kReferences, '&');
  cases[2].toc[0]["href"] = "OEBPS/" + std::string(kReferences, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case puts its title into the package document and its navigation document into
    // nav.xhtml, so one parse tests both documents.
    ZipWriter zip = epub_zip(opf_xml("<dc:title>" + c.title + "</dc:title>", items, R"(<itemref idref="c1"/>)"));
    zip.add("OEBPS/c1.xhtml", "c").add("OEBPS/nav.xhtml", c.nav);
    const base::Json m = testing::manifest_of(parse_ok(zip));
    EXPECT_EQ(m["metadata"]["title"], c.read_title);
    // A null expectation marks the cases where ampersands without a finished reference make the
    // navigation document refused, so the manifest has no toc at all.
    if (c.toc.is_null()) {
      EXPECT_FALSE(m.contains("toc"));
    } else {
      EXPECT_EQ(m["toc"], c.toc);
    }
  }
}

TEST(EpubParse, TakesProtectionFromTheEncryptionDocument) {
  const std::string opf = opf_xml("", R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)",
                                  R"(<itemref idref="c1"/>)");
  ZipWriter zip = epub_zip(opf);
  // c1 keeps its algorithm as written. The font's embedding record without a length adds nothing
  // to protection, while c2's embedding record with an original length of 10 is recorded under the
  // compression algorithm.
  zip.add("META-INF/encryption.xml",
          encryption_xml(encrypted_data("OEBPS/c1.xhtml", testing::kBase64Algorithm) +
                         encrypted_data("OEBPS/font.otf", "http://www.idpf.org/2008/embedding") +
                         encrypted_data("OEBPS/c2.xhtml", "http://www.idpf.org/2008/embedding", 10)));
  Book book = parse_ok(zip);
  EXPECT_EQ(book.protection,
            (std::unordered_map<std::string, std::string>{{"OEBPS/c1.xhtml", testing::kBase64Algorithm},
                                                          {"OEBPS/c2.xhtml",
                                                           "http://www.idpf.org/2016/encryption#compression"}}));
  // An unmarked book records no declared lengths even where encryption.xml states one.
  EXPECT_TRUE(book.declared_lengths.empty());

  ZipWriter invalid_utf8 = epub_zip(opf);
  invalid_utf8.add("META-INF/encryption.xml",
                   encryption_xml("<!-- \xFF -->" + encrypted_data("OEBPS/c1.xhtml", testing::kBase64Algorithm)));
  // An encryption document with a byte that is not UTF-8 is ignored rather than refused: the book
  // still opens, with no protection.
  EXPECT_TRUE(parse_ok(invalid_utf8).protection.empty());
}

// An encryption record for the package document itself stops parsing, because nothing after that
// point can be read without it.
TEST(EpubParse, RefusesAnEncryptedPackageDocument) {
  ZipWriter plain = epub_zip("<package/>");
  plain.add("META-INF/encryption.xml", encryption_xml(encrypted_data("OEBPS/content.opf", testing::kAesAlgorithm)));
  auto unmarked = parse_zip(plain);
  ASSERT_FALSE(unmarked.ok());
  // With no marker entry the refusal names the missing means of decryption.
  EXPECT_EQ(unmarked.error(), "OPF가 암호화돼 있는데 풀 수단이 없다(vireo 피처 없는 빌드 또는 미지원 보호)");

  ZipWriter marked = plain;
  // Adding vireodrm.pkgdna makes the book a marked package, so the reader tries the engine and the
  // refusal text changes to report that the engine failed to open it.
  marked.add("META-INF/vireodrm.pkgdna", "dna");
  auto refused = parse_zip(marked);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "OPF가 암호화돼 있는데 vireo 열기에 실패했다: OPF까지 암호화된 vireo 패키지 — SDK가 열지 못한다"
            "(0.1.2는 크래시, 0.1.3은 rc=3)(패키징 프로필 또는 SDK 수정 필요)");
}

}  // namespace
}  // namespace vizavev::epub
