// Reading every resource a manifest lists through read_resource against reading the same
// entries raw from one open archive. Usage: vireo_resource_bench [benchmark flags] [FOLDER]
#include <cstdio>
#include <filesystem>

#include "base/json.h"
#include "bench/book_folder.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/zip/zip_archive.h"

// Opens each book twice, once through open_any and once as a bare archive, and skips it if either
// fails. For the rest it registers two timed runs over the same entries, then prints their ratio
// per book once all runs are done.
int main(int argc, char** argv) {
  namespace publication = vizavev::publication;
  using vizavev::zip::Archive;
  benchmark::Initialize(&argc, argv);
  const auto books = vireo_bench::books_in(vireo_bench::folder_from_args(argc, argv));
  for (const auto& path : books) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto opened = vizavev::formats::open_any(path);
    auto archive = Archive::open(path);
    if (!opened.ok() || !archive.ok()) {
      std::fprintf(stderr, "skipped %s: %s\n", name.c_str(),
                   (opened.ok() ? archive.error() : opened.error()).c_str());
      continue;
    }
    // Shared so that copies of the registered lambda point to one opened book instead of holding a
    // Book each.
    auto book = std::make_shared<vizavev::Book>(std::move(opened).value());
    // Only hrefs whose entries exist, so both sides read the same bytes.
    std::vector<std::string> hrefs, entries;
    const base::Json manifest = base::Json::parse(book->manifest);
    for (const char* member : {"readingOrder", "resources"}) {
      for (const auto& link : manifest[member]) {
        // A link without an href gives an empty string, which is then kept only if its entry path
        // is found.
        const std::string href = link.value("href", "");
        if (!archive->find(publication::zip_entry_path(href))) continue;
        // Both lists are filled together, so each href and its entry path sit at the same index.
        hrefs.push_back(href);
        entries.push_back(publication::zip_entry_path(href));
      }
    }
    vireo_bench::register_repeated("read_resource/" + name, [book, hrefs](benchmark::State& state) {
      for (auto _ : state) {
        for (const auto& href : hrefs) {
          auto bytes = publication::read_resource(*book, href);
          benchmark::DoNotOptimize(bytes);
        }
      }
    });
    vireo_bench::register_repeated("raw/" + name, [path, entries](benchmark::State& state) {
      for (auto _ : state) {
        // The archive is reopened on every iteration, so the raw time includes reading the central
        // directory, while read_resource works on the book opened once at setup.
        auto raw = Archive::open(path);
        for (const auto& entry : entries) {
          auto bytes = raw->read(*raw->find(entry));
          benchmark::DoNotOptimize(bytes);
        }
      }
    });
  }
  vireo_bench::MedianReporter reporter;
  // The reporter keeps the results that print_ratios reads, so the ratios can only be printed
  // after this run.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "read_resource", "raw", 1.3);
  benchmark::Shutdown();
  return 0;
}
