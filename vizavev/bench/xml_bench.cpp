// The XML layer on texts made of character references, which it expands after parsing: a
// label of named references, a title of numeric ones, and an attribute value of them, at
// sizes from a kilobyte to what a structural document may be. The time per byte stays the
// same at every size when each reference costs its own length. And what a tree may take,
// counted before every parse, on 8 MiB of markup of three shapes: text in elements with an
// attribute, empty elements, SMIL pars.
// Usage: vireo_xml_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "vizavev/xml/tree_size.h"
#include "vizavev/xml/xml.h"

namespace {

std::string document_of(std::string_view open, std::string_view reference, std::string_view close, int64_t size) {
  std::string s(open);
  while (static_cast<int64_t>(s.size()) < size) s += reference;
  return s += close;
}

void parse(benchmark::State& state, const std::string& doc) {
  base::OpenAccount account;
  for (auto _ : state) benchmark::DoNotOptimize(vizavev::xml::Document::parse(doc, "bench.xml", account));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_NamedReferencesInText(benchmark::State& state) {
  parse(state, document_of("<a>", "&amp;", "</a>", state.range(0)));
}

void BM_NumericReferencesInText(benchmark::State& state) {
  parse(state, document_of("<a>", "&#65;", "</a>", state.range(0)));
}

void BM_ReferencesInAnAttribute(benchmark::State& state) {
  parse(state, document_of("<a b=\"", "&#x41;", "\"/>", state.range(0)));
}

void BM_TreeBytesAtMost(benchmark::State& state, std::string_view unit) {
  const std::string doc = document_of("", unit, "", 8 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(vizavev::xml::tree_bytes_at_most(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

BENCHMARK_CAPTURE(BM_TreeBytesAtMost, text, "<p class=\"s\">A sentence of a paragraph.</p>\n");
BENCHMARK_CAPTURE(BM_TreeBytesAtMost, empty_elements, "<a/>");
BENCHMARK_CAPTURE(BM_TreeBytesAtMost, smil_pars,
                  "<par id=\"p1\"><text src=\"c.html#t1\"/><audio src=\"a.mp3\" clip-begin=\"npt=1s\"/></par>");
BENCHMARK(BM_NamedReferencesInText)->Range(1 << 10, 64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericReferencesInText)->Range(1 << 10, 64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencesInAnAttribute)->Range(1 << 10, 64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
