// Books read through the package engine against the same books read by the reading core
// alone: each book of the folder is made into a marked package (chapters and style sheets
// stored deflate-compressed, see marked_package.h) and timed against its original, for
// opening with open_any and for reading every reading-order and resource href; both opens
// are also set beside the libzip floor of the original (libzip_floor.h). Also measured: the process's peak memory before and after one chapter of a marked package is
// served 1,000 times.
// Usage: vireo_engine_bench [benchmark flags] [FOLDER]
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/json.h"
#include "bench/book_folder.h"
#include "libzip_floor.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "support/marked_package.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> hrefs_of(const vizavev::Book& book) {
  std::vector<std::string> hrefs;
  const base::Json manifest = base::Json::parse(book.manifest);
  for (const char* member : {"readingOrder", "resources"}) {
    if (!manifest.contains(member)) continue;
    for (const auto& link : manifest[member]) hrefs.push_back(link["href"].get<std::string>());
  }
  return hrefs;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void register_book(const std::string& kind, const std::string& name, const std::string& path) {
  vireo_bench::register_repeated("open_" + kind + "/" + name, [path](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vizavev::formats::open_any(path));
  });
  auto book = vizavev::formats::open_any(path);
  if (!book.ok()) return;
  auto shared = std::make_shared<vizavev::Book>(std::move(book).value());
  vireo_bench::register_repeated("read_" + kind + "/" + name, [shared](benchmark::State& state) {
    const auto hrefs = hrefs_of(*shared);
    for (auto _ : state) {
      for (const auto& href : hrefs) benchmark::DoNotOptimize(vizavev::publication::read_resource(*shared, href));
    }
  });
}

// Serves the first reading-order item of `path` 1,000 times; prints the peak memory before
// and after.
void serve_one_chapter(const std::string& path) {
  auto book = vizavev::formats::open_any(path);
  if (!book.ok()) return;
  const base::Json reading_order = base::Json::parse(book->manifest)["readingOrder"];
  if (reading_order.empty()) return;
  const std::string href = reading_order[0]["href"].get<std::string>();
  for (int i = 0; i < 10; ++i) (void)vizavev::publication::read_resource(*book, href);
  const long before = peak_rss_kb();
  for (int i = 0; i < 1000; ++i) (void)vizavev::publication::read_resource(*book, href);
  std::printf("one chapter of %s served 1,000 times: peak memory %ld KiB before, %ld KiB after\n",
              fs::path(path).filename().c_str(), before, peak_rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = vireo_bench::folder_from_args(argc, argv);
  const fs::path scratch = fs::temp_directory_path() / ("vireo_engine_bench_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  setenv("VIREO_DAT_DIR", (scratch / "dat").c_str(), 1);
  std::vector<std::string> books;
  std::string largest;
  std::uintmax_t largest_size = 0;
  for (const auto& path : vireo_bench::books_in(folder)) {
    if (fs::path(path).extension() != ".epub") continue;
    const std::string name = fs::path(path).filename().string();
    const std::string marked = (scratch / name).string();
    std::string error;
    vizavev::testing::write_marked_copy(path, marked, error);
    if (!error.empty()) continue;
    books.push_back(name);
    if (auto archive = vizavev::zip::Archive::open(path); archive.ok()) {
      vireo_bench::register_repeated("libzip/" + name, [path, entries = vireo_bench::structural_entries(*archive)](
                                                           benchmark::State& state) {
        for (auto _ : state) vireo_bench::libzip_floor(path, entries);
      });
    }
    register_book("plain", name, path);
    register_book("marked", name, marked);
    if (fs::file_size(path) > largest_size) {
      largest_size = fs::file_size(path);
      largest = marked;
    }
  }
  vireo_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "open_marked", "open_plain", 1.3);
  vireo_bench::print_ratios(reporter, books, "read_marked", "read_plain", 1.1);
  vireo_bench::print_ratios(reporter, books, "open_marked", "libzip", 1.0);
  vireo_bench::print_ratios(reporter, books, "open_plain", "libzip", 1.0);
  if (!largest.empty()) serve_one_chapter(largest);
  fs::remove_all(scratch);
  return 0;
}
