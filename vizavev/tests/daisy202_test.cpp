/*
 * Tests open_daisy202, which turns a zipped DAISY 2.02 book into a Book. Headings of the NCC link
 * into SMIL pars, and the text sources of those pars become the reading order and table of
 * contents. When no par holds text, their audio sources become an audiobook's reading order
 * instead. ncc and smil wrap a body in the doctype and root elements each format needs, and
 * open_book writes a ZipWriter to a fixture and opens it with a fresh OpenAccount. The cases cover
 * which headings count, nested headings, how much SMIL a book may inflate, and the errors reported
 * for unreadable books.
 */
#include "vizavev/formats/daisy202.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;
using testing::open_zip_fixture;

// The public XHTML doctype is accepted. Only a doctype with an internal entity subset is refused,
// as ReportsBooksItCannotRead shows.
const std::string kDoctype =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
)";

// Passing an empty title leaves the NCC without one, and the book's title then becomes "DAISY".
std::string ncc(const std::string& body, const std::string& title = "<title>Book Title</title>") {
  return kDoctype + R"(<html xmlns="http://www.w3.org/1999/xhtml"><head>)" + title + "</head><body>" + body +
         "</body></html>";
}

std::string smil(const std::string& body) {
  return R"(<?xml version="1.0"?><!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-smil/SMIL10.dtd"><smil><body><seq>)" +
         body + "</seq></body></smil>";
}

// Each call gets its own OpenAccount, so what one book reads is not counted against another. The
// NCC entry defaults to book/ncc.html, and hrefs in it resolve against its directory.
base::Result<Book> open_book(ZipWriter zip, const std::string& ncc_entry = "book/ncc.html") {
  auto fixture = open_zip_fixture(zip);
  base::OpenAccount account;
  return open_daisy202(fixture.archive, fixture.path, ncc_entry, account);
}

// Only lower-case h1 to h6 count, and only the first a of a heading is tried. "Two" takes the
// whole text of its first a, em included, and ignores "late". The h4 gives nothing because its
// first a has no href. The h5's SMIL is missing and the h6's par holds only audio, so both are
// dropped. "Four" names an id s1.smil lacks and lands on that file's first text, c1.html#t1.
TEST(OpenDaisy202, BuildsATextBookFromHeadingsInDocumentOrder) {
  auto book = open_book(ZipWriter()
                            .add("book/ncc.html", ncc(R"(
            <h1 id="a"><a href="s1.smil#p1">One</a></h1>
            <div><h2><span><a href="s1.smil#p2">Two <em>a</em></a></span><a href="s2.smil">late</a></h2></div>
            <h2><a href="s%202.smil#q">Three</a></h2>
            <H1><a href="s1.smil#p1">upper case is no heading</a></H1>
            <h3>no link</h3>
            <h4><a name="x">no href</a><a href="s1.smil#p1">second a is not tried</a></h4>
            <h5><a href="missing.smil#p1">missing smil</a></h5>
            <h6><a href="s1.smil#p3">audio only point</a></h6>
            <h1><a href="s1.smil#nomatch">Four</a></h1>)"))
                            .add("book/s1.smil", smil(R"(
            <par id="p1"><text src="text/c1.html#t1"/><audio src="a1.mp3"/></par>
            <par id="p2"><text src="text/c2.html"/></par>
            <par id="p3"><audio src="a1.mp3"/></par>)"))
                            .add("book/s 2.smil", smil(R"(<par id="q"><text src="text/c%203.html#z"/></par>)"))
                            .add("book/text/c1.html", std::string(2048, 'x'))
                            .add("book/text/c2.html", "x")
                            .add("book/text/c 3.html", "x"));
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_TRUE(std::holds_alternative<ZipSource>(book->source));
  const base::Json m = testing::manifest_of(*book);
  EXPECT_EQ(m["metadata"]["title"], "Book Title");
  // The NCC declares no language, so "und" is given.
  EXPECT_EQ(m["metadata"]["language"], "und");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub");
  // Each text document appears once, in order of first appearance. "s%202.smil" is decoded to find
  // entry "book/s 2.smil", while the text src keeps its escape in the href.
  EXPECT_EQ(base::to_json_text(m["readingOrder"]),
            R"([{"href":"book/text/c1.html","type":"application/xhtml+xml"},)"
            R"({"href":"book/text/c2.html","type":"application/xhtml+xml"},)"
            R"({"href":"book/text/c%203.html","type":"application/xhtml+xml"}])");
  EXPECT_EQ(base::to_json_text(m["toc"]),
            R"([{"href":"book/text/c1.html#t1","title":"One"},{"href":"book/text/c2.html","title":"Two a"},)"
            R"({"href":"book/text/c%203.html#z","title":"Three"},{"href":"book/text/c1.html#t1","title":"Four"}])");
  // Neither the SMIL files nor the audio the pars name are listed as resources.
  EXPECT_EQ(m["resources"], base::Json::array());
  // c1 has 2048 bytes (2 positions); the escaped href is measured by its decoded entry.
  EXPECT_EQ(testing::positions_of(book->positions)["total"], 4);
}

// Twenty headings into one document give one reading-order item but twenty toc entries, each
// keeping its own fragment.
TEST(OpenDaisy202, GivesOneReadingOrderItemForManyHeadingsIntoOneDocument) {
  std::string headings, pars;
  for (int i = 0; i < 20; ++i) {
    headings += "<h2><a href=\"s.smil#p" + std::to_string(i) + "\">H" + std::to_string(i) + "</a></h2>";
    pars += "<par id=\"p" + std::to_string(i) + "\"><text src=\"c.html#t" + std::to_string(i) + "\"/></par>";
  }
  auto book =
      open_book(ZipWriter().add("ncc.html", ncc(headings)).add("s.smil", smil(pars)).add("c.html", "x"), "ncc.html");
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_EQ(testing::manifest_of(*book)["readingOrder"].size(), 1u);
  ASSERT_EQ(testing::manifest_of(*book)["toc"].size(), 20u);
  EXPECT_EQ(testing::manifest_of(*book)["toc"][19], base::Json({{"href", "c.html#t19"}, {"title", "H19"}}));
}

// No par holds text, so the audio sources form the reading order in first-seen order across the
// SMIL files. a.wav appears in both files but is listed once, and each media type follows the
// extension, as ".ogg" gives audio/ogg.
TEST(OpenDaisy202, BuildsAnAudiobookWhenTheSmilFilesHoldOnlyAudio) {
  auto book = open_book(
      ZipWriter()
          .add("book/ncc.html", ncc(R"(<h1><a href="s1.smil#a">A</a></h1><h1><a href="s2.smil#b">B</a></h1>)", ""))
          .add("book/s1.smil", smil(R"(<par id="a"><audio src="b.mp3"/><audio src="a.wav"/></par>)"))
          .add("book/s2.smil", smil(R"(<par id="b"><audio src="a.wav"/><audio src="c.ogg"/></par>)")));
  ASSERT_TRUE(book.ok()) << book.error();
  const base::Json m = testing::manifest_of(*book);
  EXPECT_EQ(m["metadata"]["title"], "DAISY");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/audiobook");
  EXPECT_EQ(base::to_json_text(m["readingOrder"]),
            R"([{"href":"book/b.mp3","type":"audio/mpeg"},{"href":"book/a.wav","type":"audio/wav"},)"
            R"({"href":"book/c.ogg","type":"audio/ogg"}])");
  // An audiobook has no toc member, and its positions are empty.
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_EQ(book->positions.text(), R"({"positions":[],"total":0})");
}

// Headings nested so that one a is the first of several make one entry, and a heading
// inside the label of another makes none: its text is in that label already. A label of
// each would hold a text again for every level (a hundred levels around a megabyte of
// text once made a hundred megabytes of titles).
TEST(OpenDaisy202, TakesTheTextOfNestedHeadingsOnce) {
  // A hundred nested h1 elements, each opening an a; the last case puts a MiB of text inside and
  // expects it in a single title.
  const std::string deep_open = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += R"(<h1><a href="s.smil#p">)";
    return s;
  }();
  const std::string deep_close = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "</a></h1>";
    return s;
  }();
  // In the first case the h1 has no a of its own, so the h2's a gives the one entry. In the
  // second, the h2 sits inside A's label, so its text joins "A B" and its own href (#q) adds no
  // entry. In the fourth, the h1's first a lacks href, so only the h2 contributes.
  const struct {
    const char* what;
    std::string headings;
    std::string toc;
  } cases[] = {
      {"one a, first of two headings", R"(<h1><h2><a href="s.smil#p">A</a></h2></h1>)",
       R"([{"href":"c.html#t","title":"A"}])"},
      {"a heading in a label", R"(<h1><a href="s.smil#p">A <h2><a href="s.smil#q">B</a></h2></a></h1>)",
       R"([{"href":"c.html#t","title":"A B"}])"},
      {"a heading after the label", R"(<h1><a href="s.smil#p">A</a><h2><a href="s.smil#q">B</a></h2></h1>)",
       R"([{"href":"c.html#t","title":"A"},{"href":"c.html#u","title":"B"}])"},
      {"a heading whose first a has no href", R"(<h1><a>no</a><h2><a href="s.smil#q">B</a></h2></h1>)",
       R"([{"href":"c.html#u","title":"B"}])"},
      {"a hundred levels", deep_open + std::string(1 << 20, 'x') + deep_close,
       R"([{"href":"c.html#t","title":")" + std::string(1 << 20, 'x') + R"("}])"},
  };
  // Each case opens its own book, whose pars p and q point at c.html#t and c.html#u.
  for (const auto& c : cases) {
    auto book = open_book(ZipWriter()
                              .add("ncc.html", ncc(c.headings))
                              .add("s.smil", smil(R"(<par id="p"><text src="c.html#t"/></par>)"
                                                  R"(<par id="q"><text src="c.html#u"/></par>)"))
                              .add("c.html", "x"),
                          "ncc.html");
    ASSERT_TRUE(book.ok()) << c.what << ": " << book.error();
    EXPECT_EQ(base::to_json_text(testing::manifest_of(*book)["toc"]), c.toc) << c.what;
  }
}

// A book chooses how many SMIL files its headings name, and each may inflate a thousandfold:
// together they read no more than the book's file allows (64 MiB for a small one), and
// never more than 128 MiB however large the file; past that the book is refused. Files of
// 8 MiB of blanks (8 KB deflated) show both edges: a large file is one with 2 MiB of audio.
// Files of 2 MiB of empty elements, whose tree takes 32 MiB, count a quarter of it, as much
// as those of blanks: the time they take goes with their nodes.
TEST(OpenDaisy202, ReadsItsSmilFilesWithinWhatTheBookMayRead) {
  const std::string point = R"(<par id="p"><text src="c.html"/></par>)";
  // The padding is 8 MiB less the size of the wrapped point alone, so point plus padding, wrapped,
  // comes to exactly 8 MiB.
  const std::string blanks = smil(point + std::string((8 << 20) - smil(point).size(), ' '));
  ASSERT_EQ(blanks.size(), 8u << 20);
  std::string elements;
  // 2^19 empty elements of four bytes each make 2 MiB of text.
  for (int i = 0; i < (1 << 19); ++i) elements += "<a/>";
  const std::string dense = smil(point + elements);
  struct Case {
    int files;
    bool large;
    // Refers to blanks or dense; the trace below tells them apart by address.
    const std::string& content;
    std::string refused_at;  // the first file past what the book may read; empty when it opens
  } cases[] = {
      {7, false, blanks, ""}, {8, false, blanks, "s7.smil"}, {15, true, blanks, ""}, {16, true, blanks, "s15.smil"},
      {7, false, dense, ""},  {8, false, dense, "s7.smil"},  {15, true, dense, ""},  {16, true, dense, "s15.smil"},
  };
  // Seven 8 MiB files (56 MiB) fit a small book, and the eighth, s7.smil, is refused. With the 2
  // MiB of audio the book is large: it fits fifteen (120 MiB) and refuses the sixteenth, s15.smil.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + (&c.content == &dense ? " files of elements" : " files of blanks") +
                 (c.large ? " in a large book" : ""));
    std::string headings;
    std::vector<std::string> files;
    for (int i = 0; i < c.files; ++i) {
      files.push_back("s" + std::to_string(i) + ".smil");
      headings += "<h1><a href=\"" + files.back() + "#p\">H</a></h1>";
    }
    ZipWriter zip;
    // Each name gets a deflated copy of the same content, so the zip stays small while each copy
    // inflates to 8 MiB.
    testing::add_deflated_copies(zip, files, c.content);
    zip.add("ncc.html", ncc(headings)).add("c.html", "x");
    // Stored rather than deflated, so the full 2 MiB adds to the book's file and makes it a large
    // one.
    if (c.large) zip.add("a.mp3", std::string(2 << 20, '\0'), ZipWriter::kStored);
    auto book = open_book(zip, "ncc.html");
    if (c.refused_at.empty()) {
      ASSERT_TRUE(book.ok()) << book.error();
      // When the book opens, each file's heading yields one toc entry.
      EXPECT_EQ(testing::manifest_of(*book)["toc"].size(), static_cast<size_t>(c.files));
      continue;
    }
    ASSERT_FALSE(book.ok());
    // The number that follows this prefix in the refusal is parsed below.
    const std::string refusal = "책의 문서가 너무 많이 풀립니다: '" + c.refused_at + "' (";
    ASSERT_TRUE(book.error().starts_with(refusal)) << book.error();
    // Counted as 8 MiB or a little more, whatever its size.
    EXPECT_GE(std::stoull(book.error().substr(refusal.size())), 8u << 20) << book.error();
  }
}

TEST(OpenDaisy202, ReportsBooksItCannotRead) {
  const std::string entity_doctype = R"(<!DOCTYPE html [<!ENTITY e "x">]>)";
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  const Case cases[] = {
      {"no heading", ZipWriter().add("book/ncc.html", ncc("<p>text</p>")),
       "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {"smil with entities",
       ZipWriter()
           .add("book/ncc.html", ncc(R"(<h1><a href="s.smil">A</a></h1>)"))
           .add("book/s.smil", entity_doctype + R"(<smil><text src="c.html"/></smil>)"),
       "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {"smil missing", ZipWriter().add("book/ncc.html", ncc(R"(<h1><a href="s.smil">A</a></h1>)")),
       "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {"smil past the document ceiling",
       ZipWriter()
           .add("book/ncc.html", ncc(R"(<h1><a href="s.smil">A</a></h1>)"))
           .add("book/s.smil", smil(R"(<text src="c.html"/>)"), ZipWriter::kDeflate, (64 << 20) + 1),
       "문서가 너무 큽니다: 'book/s.smil' (67108865 바이트, 상한 67108864 바이트)"},
      {"ncc with entities",
       ZipWriter().add("book/ncc.html", entity_doctype + "<html><body><h1>&e;</h1></body></html>"),
       "ncc.html 파싱 실패: XML with DTD detected"},
      {"malformed ncc", ZipWriter().add("book/ncc.html", "<html><body>"), "ncc.html 파싱 실패: "},
      {"ncc missing", ZipWriter().add("book/NCC.htm", "x"),
       "entry 'book/ncc.html' not found: specified file not found in archive"},
  };
  // A SMIL file that is missing or refused for its entities gives the same error as no heading at
  // all, not a parse failure of its own. A SMIL file over 64 MiB is refused by size. The NCC must
  // be found as book/ncc.html, so "NCC.htm" counts as missing.
  for (const auto& c : cases) {
    auto book = open_book(c.zip);
    ASSERT_FALSE(book.ok()) << c.what;
    // An expected error ending in ": " is matched as a prefix, leaving the parser's own detail
    // unchecked.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(book.error().starts_with(c.error)) << c.what << ": " << book.error();
    } else {
      EXPECT_EQ(book.error(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace vizavev::formats
