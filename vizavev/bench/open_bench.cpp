// Opening a book with open_any against the least any reader must do: read the central
// directory and inflate container.xml, the OPF and the nav/NCX entries, once with the same
// ZIP layer and once with libzip (the floor for a reader built on a stock ZIP library).
// Also timed: the first baseline plus parsing each of those entries with the XML layer,
// the least an EPUB reader built on that layer must do. And timed alone: building (and
// dropping) the positions list, the part of the open that grows with the size of the book
// rather than with its structure, and writing it out as the book server does for
// "positions.json". Then a synthetic book of 50,000 chapters against the libzip floor,
// with the peak memory of each, measured in a child process of its own. Last, the largest
// package documents a book may have (64 MiB, a million items and more), each opened with
// its peak memory.
// Usage: vireo_open_bench [benchmark flags] [FOLDER]
//        vireo_open_bench --once [FOLDER]   (each book opened once, for callgrind)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "bench/book_folder.h"
#include "libzip_floor.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/formats/open_any.h"
#include "test_support/zip_writer.h"
#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_archive.h"

namespace {

using vireo_bench::libzip_floor;
using vireo_bench::structural_entries;
using vizavev::zip::Archive;

// The positions list of an EPUB's reading order, measured as the reader measures it.
vizavev::publication::PositionsList positions_of(const base::Json& reading_order, const Archive& archive) {
  vizavev::publication::PositionsList positions;
  for (const auto& item : reading_order) {
    const std::string& href = item["href"].get_ref<const std::string&>();
    positions.add(href, item["type"].get_ref<const std::string&>(), vizavev::publication::entry_size(archive, href));
  }
  return positions;
}

// An EPUB of `chapters` small chapters, listed in the OPF, the spine and the navigation
// document, written to a temporary file.
std::string synthetic_book(int chapters) {
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored);
  zip.add("META-INF/container.xml",
          R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
          R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>)"
          R"(</rootfiles></container>)");
  std::string items, spine, nav_items;
  const std::string chapter_text = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" +
                                   std::string(3000, 'x') + "</body></html>";
  for (int i = 0; i < chapters; ++i) {
    const std::string id = "c" + std::to_string(i);
    items += "<item id=\"" + id + "\" href=\"text/" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    spine += "<itemref idref=\"" + id + "\"/>\n";
    nav_items += "<li><a href=\"text/" + id + ".xhtml\">Chapter " + std::to_string(i) + "</a></li>\n";
    zip.add("OEBPS/text/" + id + ".xhtml", chapter_text);
  }
  zip.add("OEBPS/content.opf",
          R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
          R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Many chapters</dc:title>)"
          R"(<dc:identifier id="id">urn:x:many</dc:identifier><dc:language>en</dc:language></metadata><manifest>)"
          R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)" +
              items + "</manifest><spine>" + spine + "</spine></package>");
  zip.add(
      "OEBPS/nav.xhtml",
      R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">)"
      R"(<body><nav epub:type="toc"><ol>)" +
          nav_items + "</ol></nav></body></html>");
  const auto folder = std::filesystem::temp_directory_path() / ("open_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (std::to_string(chapters) + "-chapters.epub")).string();
  std::ofstream(path, std::ios::binary) << zip.bytes();
  return path;
}

// An EPUB whose package document, nearly as large as a document may be, lists `items`
// items of ids and hrefs of `digits` digits, each in the spine too when `in_spine` (else
// only the first), written to a temporary file.
std::string items_book(int items, int digits, bool in_spine) {
  std::string manifest, spine;
  manifest.reserve(static_cast<size_t>(items) * 52);
  for (int i = 0; i < items; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%0*d", digits, i);
    manifest += std::string(R"(<item id=")") + id + R"(" href=")" + id + R"(" media-type="a/b"/>)";
    if (i == 0 || in_spine) spine += std::string(R"(<itemref idref=")") + id + R"("/>)";
  }
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored);
  zip.add("META-INF/container.xml",
          R"(<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
          R"(<rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)");
  zip.add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>)" + manifest +
                       "</manifest><spine>" + spine + "</spine></package>");
  const auto folder = std::filesystem::temp_directory_path() / ("open_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path =
      (folder / (std::to_string(items) + (in_spine ? "-items-in-spine.epub" : "-items.epub"))).string();
  std::ofstream(path, std::ios::binary) << zip.bytes();
  return path;
}

// The peak resident memory of this process (VmHWM, MiB).
double own_peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kib = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> kib) break;
  }
  return kib / 1024.0;
}

// The peak resident memory (MiB) of a fresh process of this program that opens `path` once
// with open_any, or with libzip when `entries` are given (the floor).
double peak_rss_mib(const std::string& path, const std::vector<std::string>& entries) {
  std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --peak-rss-of '" + path + "'";
  for (const auto& e : entries) command += " '" + e + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return 0;
  double mib = 0;
  if (std::fscanf(child, "%lf", &mib) != 1) mib = 0;
  ::pclose(child);
  return mib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--peak-rss-of") {
    const std::vector<std::string> entries(argv + 3, argv + argc);
    if (entries.empty()) {
      benchmark::DoNotOptimize(vizavev::formats::open_any(argv[2]));
    } else {
      libzip_floor(argv[2], entries);
    }
    std::printf("%.1f\n", own_peak_rss_mib());
    return 0;
  }
  // One open of each book with open_any and one libzip floor, for an instruction count
  // under callgrind (compare the inclusive costs of open_any and libzip_floor).
  if (argc >= 2 && std::string_view(argv[1]) == "--once") {
    for (const auto& path : vireo_bench::books_in(vireo_bench::folder_from_args(argc - 1, argv + 1))) {
      auto archive = Archive::open(path);
      if (!archive.ok()) continue;
      const auto entries = structural_entries(*archive);
      benchmark::DoNotOptimize(vizavev::formats::open_any(path));
      libzip_floor(path, entries);
    }
    return 0;
  }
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
      const base::Json reading_order = base::Json::parse(opened->manifest)["readingOrder"];
      vireo_bench::register_repeated("positions/" + name,
                                     [archive = *archive, reading_order](benchmark::State& state) {
                                       for (auto _ : state)
                                         benchmark::DoNotOptimize(positions_of(reading_order, archive));
                                     });
      vireo_bench::register_repeated("positions_text/" + name,
                                     [positions = opened->positions](benchmark::State& state) {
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
    vireo_bench::register_repeated("libzip/" + name, [path, entries](benchmark::State& state) {
      for (auto _ : state) libzip_floor(path, entries);
    });
    vireo_bench::register_repeated("baseline_parsed/" + name, [path, entries](benchmark::State& state) {
      for (auto _ : state) {
        auto opened = Archive::open(path);
        base::OpenAccount account;
        for (const auto& entry : entries) {
          auto bytes = vizavev::publication::read_entry(*opened, entry);
          if (bytes.ok()) {
            benchmark::DoNotOptimize(vizavev::xml::Document::parse(std::move(bytes).value(), entry, account));
          }
        }
      }
    });
  }
  const std::string many = synthetic_book(50'000);
  std::vector<std::string> many_entries;
  if (auto archive = Archive::open(many); archive.ok()) many_entries = structural_entries(*archive);
  vireo_bench::register_repeated("open_any/50000-chapters.epub", [many](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vizavev::formats::open_any(many));
  });
  vireo_bench::register_repeated("libzip/50000-chapters.epub", [many, many_entries](benchmark::State& state) {
    for (auto _ : state) libzip_floor(many, many_entries);
  });
  const std::string largest[] = {items_book(1'266'027, 7, false), items_book(871'390, 6, true)};
  for (const std::string& path : largest) {
    vireo_bench::register_repeated("open_any/" + std::filesystem::path(path).filename().string(),
                                   [path](benchmark::State& state) {
                                     for (auto _ : state) benchmark::DoNotOptimize(vizavev::formats::open_any(path));
                                   });
  }

  vireo_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "open_any", "libzip", 1.0);
  vireo_bench::print_ratios(reporter, books, "open_any", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "baseline_parsed", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "positions", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, books, "positions_text", "baseline", 2.0);
  vireo_bench::print_ratios(reporter, {many}, "open_any", "libzip", 1.5);
  const double rss_open = peak_rss_mib(many, {});
  const double rss_floor = peak_rss_mib(many, many_entries);
  std::printf("50000-chapters peak RSS: open_any %.1f MiB, libzip %.1f MiB, ratio %.2f (target <= 3.0)\n", rss_open,
              rss_floor, rss_open / rss_floor);
  for (const std::string& path : largest) {
    std::printf("%s peak RSS: open_any %.1f MiB (target < 512)\n", std::filesystem::path(path).filename().c_str(),
                peak_rss_mib(path, {}));
  }
  std::filesystem::remove_all(std::filesystem::path(many).parent_path());
  benchmark::Shutdown();
  return 0;
}
