// Opening a book with open_any against the least any reader must do: read the central
// directory and inflate container.xml, the OPF and the nav/NCX entries with the same ZIP
// layer. Also timed: that baseline plus parsing each of those entries with the XML layer,
// the least an EPUB reader built on that layer must do. And timed alone: building (and
// dropping) the positions list, the part of the open that grows with the size of the book
// rather than with its structure, and writing it out as the book server does for
// "positions.json".
// Usage: vireo_open_bench [benchmark flags] [FOLDER]
#include <filesystem>
#include <cstdio>

#include "bench/book_folder.h"
#include "publication/paths.h"
#include "publication/measure_positions.h"
#include "vizavev/formats/open_any.h"
#include "xml/xml.h"
#include "zip/zip_archive.h"

namespace {

using vizavev::zip::Archive;

// The entries the baseline inflates: container.xml, the OPF, and the navigation
// document and NCX items it lists. Empty when the book is no EPUB.
std::vector<std::string> structural_entries(const Archive& archive) {
  namespace publication = vizavev::publication;
  std::vector<std::string> names = {"META-INF/container.xml"};
  auto container = publication::read_entry(archive, names[0]);
  if (!container.ok()) return {};
  auto doc = vizavev::xml::Document::parse(*container);
  if (!doc.ok() || !doc->first("rootfile")) return {};
  const std::string opf_path = doc->first("rootfile")->attr("full-path").value_or("");
  names.push_back(opf_path);
  auto opf_bytes = publication::read_entry(archive, opf_path);
  if (!opf_bytes.ok()) return names;
  auto opf = vizavev::xml::Document::parse(*opf_bytes);
  if (!opf.ok()) return names;
  for (const auto& item : opf->all("item")) {
    const std::string properties = " " + item.attr("properties").value_or("") + " ";
    if (properties.find(" nav ") != std::string::npos || item.attr("media-type") == "application/x-dtbncx+xml") {
      names.push_back(publication::zip_entry_path(publication::join_normalize(publication::dir_of(opf_path), item.attr("href").value_or(""))));
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto books = vireo_bench::books_in(vireo_bench::folder_from_args(argc, argv));
  for (const auto& path : books) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto archive = Archive::open(path);
    if (!archive.ok()) {
      std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), archive.error().c_str());
      continue;
    }
    const auto entries = structural_entries(*archive);
    vireo_bench::register_repeated("open_any/" + name, [path](benchmark::State& state) {
      for (auto _ : state) {
        auto book = vizavev::formats::open_any(path);
        if (!book.ok()) state.SkipWithError(book.error().c_str());
        benchmark::DoNotOptimize(book);
      }
    });
    auto opened = vizavev::formats::open_any(path);
    if (opened.ok()) {
      const base::Json reading_order = opened->manifest["readingOrder"];
      vireo_bench::register_repeated("positions/" + name, [archive = *archive, reading_order](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(vizavev::publication::positions_list(reading_order, archive));
      });
      vireo_bench::register_repeated("positions_text/" + name, [positions = opened->positions](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(positions.text());
      });
    }
    vireo_bench::register_repeated("baseline/" + name, [path, entries](benchmark::State& state) {
      for (auto _ : state) {
        auto opened = Archive::open(path);
        for (const auto& entry : entries) {
          auto bytes = vizavev::publication::read_entry(*opened, entry);
          benchmark::DoNotOptimize(bytes);
        }
      }
    });
    vireo_bench::register_repeated("baseline_parsed/" + name, [path, entries](benchmark::State& state) {
      for (auto _ : state) {
        auto opened = Archive::open(path);
        for (const auto& entry : entries) {
          auto bytes = vizavev::publication::read_entry(*opened, entry);
          if (bytes.ok()) benchmark::DoNotOptimize(vizavev::xml::Document::parse(*bytes));
        }
      }
    });
  }
  vireo_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "open_any", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "baseline_parsed", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "positions", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "positions_text", "baseline", 2.0);
  benchmark::Shutdown();
  return 0;
}
