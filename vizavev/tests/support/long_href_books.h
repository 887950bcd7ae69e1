// Books whose hrefs run through a folder of 30,000 bytes, built to repeat one such href in
// what the reading core writes for them: one shape for each road an href takes into a
// manifest (reading order, manifest items, navigation document, NCX, DAISY headings, SMIL
// points and audio clips) or a positions list (an item of many positions). With a few repeats each is an ordinary book;
// with 20,000 (some 100 KB of file) each would write 300 MB or more.
#pragma once

#include <string>
#include <vector>

#include "epub_fixture.h"
#include "test_support/zip_writer.h"

namespace vizavev::testing {

struct LongHrefBook {
  const char* what;
  test_support::ZipWriter zip;
  const char* text;     // what repeats the href: "manifest.json" or "positions.json"
  bool marked = false;  // read through the package engine
  // The document the book is refused at, before `text` passes its ceiling, when what the
  // book's documents keep (a list of clips) passes what they may read first.
  std::string kept_from = {};
};

inline std::vector<LongHrefBook> long_href_books(int repeats) {
  using test_support::ZipWriter;
  const std::string folder(30'000, 'f');
  const auto times = [&](const std::string& unit) {
    std::string out;
    for (int i = 0; i < repeats; ++i) out += unit;
    return out;
  };
  const std::string chapter = R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><p>x</p></body></html>)";
  const std::string chapter_item = R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)";
  // A spine listing the chapter `repeats` times, the package document in the folder.
  const auto spine_book = [&] {
    return epub_zip(opf_xml("<dc:title>T</dc:title>", chapter_item, times(R"(<itemref idref="c"/>)")),
                    folder + "/p.opf")
        .add(folder + "/c.xhtml", chapter);
  };
  // One position per 1024 bytes: a chapter of half a KiB of zeros per repeat.
  const uint64_t many_positions = uint64_t{512} * static_cast<uint64_t>(repeats);
  const std::string daisy3_package =
      R"(<package><metadata><dc:Title>T</dc:Title></metadata><manifest>)"
      R"(<item id="d" href="{dtbook}" media-type="application/x-dtbook+xml"/>)"
      R"(<item id="n" href="{ncx}" media-type="application/x-dtbncx+xml"/></manifest></package>)";
  const auto daisy3_opf = [&](const std::string& dtbook, const std::string& ncx) {
    std::string opf = daisy3_package;
    opf.replace(opf.find("{dtbook}"), 8, dtbook);
    opf.replace(opf.find("{ncx}"), 5, ncx);
    return opf;
  };
  const std::string dtbook = R"(<dtbook><book><p id="p">x</p></book></dtbook>)";
  const auto ncx = [&](const std::string& src) {
    return "<ncx><navMap>" +
           times(R"(<navPoint><navLabel><text>x</text></navLabel><content src=")" + src + R"("/></navPoint>)") +
           "</navMap></ncx>";
  };

  std::vector<LongHrefBook> books;
  books.push_back({"EPUB: a spine that lists a chapter again and again", spine_book(), "manifest.json"});
  books.push_back({"EPUB marked for the package engine: the same spine",
                   spine_book().add("META-INF/vireodrm.pkgdna", "dna"), "manifest.json", true});
  books.push_back(
      {"EPUB: a navigation document linking to one chapter again and again",
       epub_zip(opf_xml("",
                        chapter_item +
                            R"(<item id="n" href="n.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                        R"(<itemref idref="c"/>)"),
                folder + "/p.opf")
           .add(folder + "/c.xhtml", chapter)
           .add(folder + "/n.xhtml", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><nav><ol>)" +
                                         times(R"(<li><a href="c.xhtml">x</a></li>)") + "</ol></nav></body></html>"),
       "manifest.json"});
  books.push_back({"EPUB: many items in the folder",
                   epub_zip(opf_xml(
                                "",
                                chapter_item +
                                    [&] {
                                      std::string items;
                                      for (int i = 0; i < repeats; ++i) {
                                        items += "<item id=\"i" + std::to_string(i) +
                                                 R"(" href="c.xhtml" media-type="application/xhtml+xml"/>)";
                                      }
                                      return items;
                                    }(),
                                R"(<itemref idref="c"/>)"),
                            folder + "/p.opf")
                       .add(folder + "/c.xhtml", chapter),
                   "manifest.json"});
  books.push_back({"EPUB: a chapter of many positions",
                   epub_zip(opf_xml("", chapter_item, R"(<itemref idref="c"/>)"), folder + "/p.opf")
                       .add_zeros(folder + "/c.xhtml", many_positions),
                   "positions.json"});
  books.push_back(
      {"DAISY 2.02: headings that point at one SMIL point",
       ZipWriter()
           .add("ncc.html", "<html><head><title>T</title></head><body>" +
                                times(R"(<h1><a href="s.smil#p">x</a></h1>)") + "</body></html>")
           .add("s.smil", R"(<smil><body><par id="p"><text src=")" + folder + R"(/c.html#t"/></par></body></smil>)")
           .add(folder + "/c.html", "<html/>"),
       "manifest.json"});
  books.push_back({"DAISY 3: an NCX pointing at one place again and again",
                   ZipWriter()
                       .add("book.opf", daisy3_opf(folder + "/book.xml", folder + "/book.ncx"))
                       .add(folder + "/book.xml", dtbook)
                       .add(folder + "/book.ncx", ncx("book.xml#p")),
                   "manifest.json"});
  books.push_back(
      {"DAISY 3: NCX entries that point at one SMIL point",
       ZipWriter()
           .add("book.opf", daisy3_opf(folder + "/book.xml", "book.ncx"))
           .add(folder + "/book.xml", dtbook)
           .add("s.smil", R"(<smil><body><par id="p"><text src=")" + folder + R"(/book.xml#p"/></par></body></smil>)")
           .add("book.ncx", ncx("s.smil#p")),
       "manifest.json"});
  books.push_back({"DAISY 3: audio clips of a SMIL file in the folder",
                   ZipWriter()
                       .add("book.opf", R"(<package><metadata><dc:Title>T</dc:Title></metadata><manifest>)"
                                        R"(<item id="s" href=")" +
                                            folder +
                                            R"(/s.smil" media-type="application/smil+xml"/></manifest>)"
                                            R"(<spine><itemref idref="s"/></spine></package>)")
                       .add(
                           folder + "/s.smil", "<smil><body><seq>" +
                                                   [&] {
                                                     std::string clips;
                                                     for (int i = 0; i < repeats; ++i)
                                                       clips += "<audio src=\"a" + std::to_string(i) + ".mp3\"/>";
                                                     return clips;
                                                   }() +
                                                   "</seq></body></smil>"),
                   "manifest.json", false, folder + "/s.smil"});
  books.push_back(
      {"packaged publication: a reading-order item of many positions",
       ZipWriter()
           .add("manifest.json", R"({"readingOrder":[{"href":")" + folder + R"(/c.xhtml","type":"text/html"}]})")
           .add_zeros(folder + "/c.xhtml", many_positions),
       "positions.json"});
  return books;
}

}  // namespace vizavev::testing
