// Opening DAISY books whose table of contents or spine points into one SMIL file many
// times: a DAISY 2.02 book with N headings into one SMIL, and a DAISY 3 audiobook whose
// spine lists one SMIL N times. The open should grow with N, not with N squared. And a
// DAISY 2.02 book of N SMIL files of 16 MB of empty elements (16 KB each deflated): what
// its documents read is held to 128 MiB, so its open (a refusal past 8 files) stops
// growing with N.
// Usage: vireo_daisy_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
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

std::string daisy202_large_smil_files(int files) {
  std::string smil = R"(<smil><body><par id="p"><text src="c.html"/></par>)";
  for (int i = 0; i < 4'000'000; ++i) smil += "<a/>";
  smil += "</body></smil>";
  const std::string deflated = test_support::ZipWriter::deflate_raw(smil);
  const auto crc =
      static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(smil.data()), static_cast<uInt>(smil.size())));
  std::string ncc = "<html><head><title>Bench</title></head><body>";
  test_support::ZipWriter zip;
  for (int i = 0; i < files; ++i) {
    const std::string name = "s" + std::to_string(i) + ".smil";
    ncc += "<h1><a href=\"" + name + "#p\">H</a></h1>";
    zip.add_raw(name, test_support::ZipWriter::kDeflate, deflated, smil.size(), crc);
  }
  return write_book(zip.add("ncc.html", ncc + "</body></html>").add("c.html", "<html/>"),
                    "202_large_" + std::to_string(files) + ".zip");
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

}  // namespace

BENCHMARK_MAIN();
