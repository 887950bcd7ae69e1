// DTBook to XHTML conversion, which a DAISY 3 book pays for every DTBook document when it
// is opened: parse plus conversion of a document of typical book structure (levels,
// headings, sentences with ids and smilrefs, page numbers), against the parse alone.
// Sizes: a chapter (64 KiB), a whole novel (2 MiB) and a large reference book (16 MiB).
// Usage: vireo_dtbook_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>

#include "base/book_limits.h"
#include "vizavev/formats/dtbook.h"
#include "vizavev/xml/xml.h"

namespace {

std::string dtbook_of_size(int64_t size) {
  std::string s =
      "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\"><head><meta name=\"dc:Title\" "
      "content=\"Bench\"/></head><book><bodymatter>";
  for (int chapter = 0; static_cast<int64_t>(s.size()) < size; ++chapter) {
    s += "<level1 id=\"c" + std::to_string(chapter) + "\"><hd>Chapter " + std::to_string(chapter) + "</hd>";
    for (int p = 0; p < 40; ++p) {
      s += "<p><sent id=\"s" + std::to_string(chapter) + "_" + std::to_string(p) +
           "\" smilref=\"c.smil#x\">"
           "It was a bright &amp; cold day in April, and the clocks were striking thirteen.</sent> "
           "<sent>Winston <em>Smith</em> slipped quickly through the glass doors.</sent></p>";
      if (p % 10 == 0)
        s += "<pagenum page=\"normal\" id=\"page" + std::to_string(p) + "\">" + std::to_string(p) + "</pagenum>";
    }
    s += "</level1>";
  }
  return s + "</bodymatter></book></dtbook>";
}

void BM_DtbookToXhtml(benchmark::State& state) {
  const std::string doc = dtbook_of_size(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vizavev::formats::dtbook_to_xhtml(doc, "bench.xml", "Bench", base::kBookDocumentsCeiling));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string doc = dtbook_of_size(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vizavev::xml::Document::parse(doc, "bench.xml"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

BENCHMARK(BM_DtbookToXhtml)->Arg(64 << 10)->Arg(2 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(64 << 10)->Arg(2 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
