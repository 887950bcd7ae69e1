// Opening DAISY books of the shapes that cost an open most: a DAISY 2.02 book with N
// headings into one SMIL, each asking a point of its own with a clip (500,000 are near
// what an open holds), a DAISY 3 book whose NCX asks N points of one SMIL (700,000 fill
// an NCX), and a DAISY 3 audiobook whose spine lists one SMIL N times: each should grow
// with N, not with N squared. And books of many large documents, most a few kilobytes
// deflated: DAISY 2.02 books of N SMIL files of 16 MB of empty elements, which count four
// times their size against what a book's documents may read (128 MiB), or of elements
// whose tree is four times their size, which count as their size; a DAISY 3 book of N
// DTBooks of 1.3 MB of empty elements. Past a few files each is refused, and stops
// growing with N.
// Usage: vireo_daisy_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "test_support/zip_writer.h"
#include "vizavev/formats/open_any.h"

namespace {

std::string write_book(const test_support::ZipWriter& zip, const std::string& name) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vireo_daisy_bench_" + std::to_string(::getpid()) + "_" + name);
  zip.write(path);
  return path.string();
}

std::string daisy202(int headings) {
  std::string ncc = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Bench</title></head><body>";
  std::string smil = "<smil><body><seq>";
  for (int i = 0; i < headings; ++i) {
    const std::string n = std::to_string(i);
    ncc += "<h2><a href=\"s.smil#p" + n + "\">Heading " + n + "</a></h2>";
    smil += "<par id=\"p" + n + "\"><text src=\"c.html#t" + n + "\"/><audio src=\"a.mp3\" clip-begin=\"npt=" + n +
            "s\"/></par>";
  }
  return write_book(test_support::ZipWriter()
                        .add("ncc.html", ncc + "</body></html>")
                        .add("s.smil", smil + "</seq></body></smil>")
                        .add("c.html", "<html/>"),
                    "202_" + std::to_string(headings) + ".zip");
}

std::string daisy3_audio(int itemrefs) {
  std::string smil = "<smil><body><seq>";
  for (int i = 0; i < 200; ++i) smil += "<audio src=\"a" + std::to_string(i) + ".mp3\"/>";
  std::string spine;
  for (int i = 0; i < itemrefs; ++i) spine += "<itemref idref=\"s\"/>";
  const std::string opf =
      "<package><metadata><dc-metadata><dc:Title>Bench</dc:Title></dc-metadata></metadata>"
      "<manifest><item id=\"s\" href=\"s.smil\" media-type=\"application/smil\"/></manifest>"
      "<spine>" +
      spine + "</spine></package>";
  return write_book(test_support::ZipWriter().add("book.opf", opf).add("s.smil", smil + "</seq></body></smil>"),
                    "3_" + std::to_string(itemrefs) + ".zip");
}

// `files` SMIL files of `count` copies of `element` each, and 2 MiB of audio, so that the
// book's documents may read 128 MiB.
std::string daisy202_smil_files(int files, std::string_view element, int count, const std::string& name) {
  std::string smil = R"(<smil><body><par id="p"><text src="c.html"/></par>)";
  for (int i = 0; i < count; ++i) smil += element;
  smil += "</body></smil>";
  const std::string deflated = test_support::ZipWriter::deflate_raw(smil);
  const auto crc =
      static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(smil.data()), static_cast<uInt>(smil.size())));
  std::string ncc = "<html><head><title>Bench</title></head><body>";
  test_support::ZipWriter zip;
  for (int i = 0; i < files; ++i) {
    const std::string file = "s" + std::to_string(i) + ".smil";
    ncc += "<h1><a href=\"" + file + "#p\">H</a></h1>";
    zip.add_raw(file, test_support::ZipWriter::kDeflate, deflated, smil.size(), crc);
  }
  zip.add("a.mp3", std::string(2 << 20, '\0'), test_support::ZipWriter::kStored);
  return write_book(zip.add("ncc.html", ncc + "</body></html>").add("c.html", "<html/>"),
                    name + std::to_string(files) + ".zip");
}

std::string daisy202_large_smil_files(int files) {
  return daisy202_smil_files(files, "<a/>", 4'000'000, "202_large_");
}

std::string daisy202_smil_files_of_long_names(int files) {
  return daisy202_smil_files(files, "<abcdefghijkl/>", 1'000'000, "202_long_names_");
}

std::string daisy3_ncx_points(int points) {
  std::string ncx = "<ncx><navMap>";
  std::string smil = "<smil><body><seq>";
  for (int i = 0; i < points; ++i) {
    const std::string n = std::to_string(i);
    ncx += "<navPoint><navLabel><text>H" + n + "</text></navLabel><content src=\"s.smil#p" + n + "\"/></navPoint>";
    smil += "<par id=\"p" + n + "\"><text src=\"book.xml#t" + n + "\"/></par>";
  }
  const std::string opf =
      "<package><metadata><dc-metadata><dc:Title>Bench</dc:Title></dc-metadata></metadata><manifest>"
      "<item id=\"d\" href=\"book.xml\" media-type=\"application/x-dtbook+xml\"/>"
      "<item id=\"n\" href=\"t.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"s\" href=\"s.smil\" media-type=\"application/smil\"/></manifest>"
      "<spine><itemref idref=\"s\"/></spine></package>";
  return write_book(test_support::ZipWriter()
                        .add("book.opf", opf)
                        .add("t.ncx", ncx + "</navMap></ncx>")
                        .add("s.smil", smil + "</seq></body></smil>")
                        .add("book.xml", "<dtbook><book><p>x</p></book></dtbook>"),
                    "3_ncx_" + std::to_string(points) + ".zip");
}

std::string daisy3_dense_dtbooks(int dtbooks) {
  std::string dtbook = "<dtbook><book>";
  for (int i = 0; i < 330'000; ++i) dtbook += "<p/>";
  dtbook += "</book></dtbook>";
  const std::string deflated = test_support::ZipWriter::deflate_raw(dtbook);
  const auto crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(dtbook.data()), static_cast<uInt>(dtbook.size())));
  std::string items;
  test_support::ZipWriter zip;
  for (int i = 0; i < dtbooks; ++i) {
    const std::string file = "d" + std::to_string(i) + ".xml";
    items +=
        "<item id=\"d" + std::to_string(i) + "\" href=\"" + file + "\" media-type=\"application/x-dtbook+xml\"/>";
    zip.add_raw(file, test_support::ZipWriter::kDeflate, deflated, dtbook.size(), crc);
  }
  zip.add("a.mp3", std::string(2 << 20, '\0'), test_support::ZipWriter::kStored);
  return write_book(zip.add("book.opf", "<package><metadata><dc:Title>Bench</dc:Title></metadata><manifest>" + items +
                                            "</manifest></package>"),
                    "3_dense_" + std::to_string(dtbooks) + ".zip");
}

// Opens the book Make gives; a book past what its documents may read is refused, and
// that refusal is what is timed.
template <std::string (*Make)(int), bool kRefused = false>
void BM_Open(benchmark::State& state) {
  const std::string path = Make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto book = vizavev::formats::open_any(path);
    if (book.ok() == kRefused) state.SkipWithError(book.ok() ? "opened" : book.error().c_str());
    benchmark::DoNotOptimize(book);
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_Open<daisy202>)
    ->Name("daisy202_headings_into_one_smil")
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<daisy3_ncx_points>)
    ->Name("daisy3_ncx_points_into_one_smil")
    ->Arg(2000)
    ->Arg(700'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<daisy3_audio>)
    ->Name("daisy3_spine_repeating_one_smil")
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<daisy202_large_smil_files, true>)
    ->Name("daisy202_many_large_smil_files")
    ->Arg(100)
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<daisy202_smil_files_of_long_names, true>)
    ->Name("daisy202_many_smil_files_of_long_names")
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<daisy3_dense_dtbooks, true>)
    ->Name("daisy3_many_dense_dtbooks")
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
