// The application's serving paths against their baselines:
// - a chapter answered by serve_book_request vs read_resource of the same chapter;
// - a 206 from a plain PDF, and from a 64 MiB media entry stored in an EPUB, plain and
//   marked for the package engine, with the bytes the process read per answer, vs one
//   pread of the slice;
// - list_entries over 1,000 distinct books with sidecars vs reading those sidecars alone
//   with read(2): warm, after a restart (a fresh process of this program scans once), and
//   cold (the books and sidecars dropped from the page cache first, after a restart);
// - the corpus listing in a fresh process that has learnt no marker answer (the marker
//   check itself against the full ZIP reader is in vizavev/bench/zip_read_bench.cpp);
// - side by side (each iteration times both, in turns, so both meet the same load; the
//   counter "x_anchor" is the median ratio): the stored-entry range against its pread, and
//   the warm and after-restart listings against reading the sidecars.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "app/state/app_state.h"
#include "app/library/book_server.h"
#include "app/library/book_url.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "shell/headless.h"
#include "app/library/library.h"
#include "app/library/open_book.h"
#include "test_support/zip_writer.h"
#include "vizavev/vireo/package_marker.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VIREO_CORPUS_DIR) / "epub3-samples";

// Bytes this process has read through read(2)-like calls so far.
uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

double seconds_of(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Each iteration runs `measured` and `anchor` once, in alternating order, each giving its
// own time in seconds. Reports the median of each and the median of their ratios.
void side_by_side(benchmark::State& state, const std::function<double()>& measured,
                  const std::function<double()>& anchor) {
  std::vector<double> m, a, ratio;
  bool anchor_first = false;
  for (auto _ : state) {
    double tm = 0, ta = 0;
    if (anchor_first) ta = anchor();
    tm = measured();
    if (!anchor_first) ta = anchor();
    anchor_first = !anchor_first;
    m.push_back(tm);
    a.push_back(ta);
    ratio.push_back(tm / ta);
    state.SetIterationTime(tm + ta);
  }
  state.counters["measured_us"] = median(m) * 1e6;
  state.counters["anchor_us"] = median(a) * 1e6;
  state.counters["x_anchor"] = median(ratio);
}

// A headless application serving one book from a temporary data folder.
struct Server {
  fs::path root = fs::temp_directory_path() / ("app_bench_" + std::to_string(::getpid()));
  std::unique_ptr<shell::Headless> app;

  Server() {
    fs::create_directories(root);
    shell::Builder builder;
    (void)builder.manage(std::make_shared<app::AppState>());
    builder.scheme("epub", app::serve_book_request);
    shell::Context ctx;
    ctx.info = {"vireoviewer", "0.1.0", "app.vireoviewer"};
    app = std::move(shell::Headless::start(builder, std::move(ctx), root)).value();
  }
  ~Server() {
    app.reset();
    fs::remove_all(root);
  }
  void open(const fs::path& path) {
    app::swap_in(app::app_state(*app).open_book, std::move(vizavev::formats::open_any(path.native())).value());
  }
  shell::SchemeResponse get(const std::string& route, const std::string& range = "") {
    shell::SchemeRequest r;
    r.uri = app::book_base_url() + route;
    r.headers.push_back({"Origin", "app://localhost"});
    if (!range.empty()) r.headers.push_back({"Range", range});
    return app->request(std::move(r));
  }
};

// The largest reading-order item of moby-dick.epub.
std::string largest_chapter(const vizavev::Book& book) {
  std::string best;
  size_t best_size = 0;
  for (const auto& item : base::Json::parse(book.manifest)["readingOrder"]) {
    std::string href = item["href"];
    auto bytes = vizavev::publication::read_resource(book, href);
    if (bytes.ok() && bytes->size() > best_size) {
      best = href;
      best_size = bytes->size();
    }
  }
  return best;
}

void BM_ReadResourceChapter(benchmark::State& state) {
  auto book = std::move(vizavev::formats::open_any((kCorpus / "moby-dick.epub").native())).value();
  const std::string href = largest_chapter(book);
  for (auto _ : state) benchmark::DoNotOptimize(vizavev::publication::read_resource(book, href));
  state.SetLabel(href);
}
BENCHMARK(BM_ReadResourceChapter)->Unit(benchmark::kMicrosecond);

void BM_ServeChapter(benchmark::State& state) {
  Server server;
  server.open(kCorpus / "moby-dick.epub");
  std::string href;
  {
    auto& slot = app::app_state(*server.app).open_book;
    std::lock_guard lock(slot.mu);
    href = largest_chapter(*slot.book);
  }
  for (auto _ : state) benchmark::DoNotOptimize(server.get(href));
  state.SetLabel(href);
}
BENCHMARK(BM_ServeChapter)->Unit(benchmark::kMicrosecond);

// A 64 MiB plain PDF; each answer asks for 64 KiB in its middle.
void pdf_range(benchmark::State& state, bool ranged) {
  Server server;
  fs::path pdf = server.root / "big.pdf";
  {
    std::ofstream out(pdf, std::ios::binary);
    std::string block(1 << 20, 'x');
    out << "%PDF-1.7\n";
    for (int i = 0; i < 64; ++i) out << block;
  }
  server.open(pdf);
  const uint64_t before = bytes_read_so_far();
  for (auto _ : state) {
    auto r = server.get("big.pdf", ranged ? "bytes=33554432-33619967" : "");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes_read_per_answer"] =
      benchmark::Counter(static_cast<double>(bytes_read_so_far() - before) / static_cast<double>(state.iterations()));
}
void BM_PdfRange206(benchmark::State& state) { pdf_range(state, true); }
void BM_PdfWhole200(benchmark::State& state) { pdf_range(state, false); }
BENCHMARK(BM_PdfRange206)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PdfWhole200)->Unit(benchmark::kMicrosecond);

// A 64 MiB media entry stored (not compressed) in an EPUB; each answer asks for 64 KiB in
// its middle. The baseline reads the same bytes with one pread.
struct MediaBook {
  Server server;
  fs::path book = server.root / "media.epub";
  MediaBook() {
    test_support::ZipWriter zip;
    zip.add("META-INF/container.xml", "<container/>")
        .add("media/film.mp4", std::string(64 << 20, 'm'), test_support::ZipWriter::kStored);
    std::ofstream(book, std::ios::binary) << zip.bytes();
    vizavev::Book opened;
    opened.source = vizavev::ZipSource{book.native()};
    app::swap_in(app::app_state(*server.app).open_book, std::move(opened));
  }
  shell::SchemeResponse range() { return server.get("media/film.mp4", "bytes=33554432-33619967"); }
};

// The slice of a 64 MiB file, opened, read with one pread and closed.
struct PreadSlice {
  fs::path file = fs::temp_directory_path() / ("app_bench_slice_" + std::to_string(::getpid()));
  PreadSlice() { std::ofstream(file, std::ios::binary) << std::string(64 << 20, 'm'); }
  ~PreadSlice() { fs::remove(file); }
  std::string read() const {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::string slice(65536, '\0');
    benchmark::DoNotOptimize(::pread(fd, slice.data(), slice.size(), 33554432));
    ::close(fd);
    return slice;
  }
};

void BM_StoredMediaRange206(benchmark::State& state) {
  MediaBook media;
  const uint64_t before = bytes_read_so_far();
  for (auto _ : state) benchmark::DoNotOptimize(media.range());
  state.counters["bytes_read_per_answer"] =
      benchmark::Counter(static_cast<double>(bytes_read_so_far() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StoredMediaRange206)->Unit(benchmark::kMicrosecond);

void BM_PreadSlice64KiB(benchmark::State& state) {
  PreadSlice slice;
  for (auto _ : state) benchmark::DoNotOptimize(slice.read());
}
BENCHMARK(BM_PreadSlice64KiB)->Unit(benchmark::kMicrosecond);

void BM_StoredMediaRangeVsPread(benchmark::State& state) {
  MediaBook media;
  PreadSlice slice;
  side_by_side(
      state, [&] { return seconds_of([&] { benchmark::DoNotOptimize(media.range()); }); },
      [&] { return seconds_of([&] { benchmark::DoNotOptimize(slice.read()); }); });
}
BENCHMARK(BM_StoredMediaRangeVsPread)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same 64 MiB media item in a marked package, read through the package engine, which
// reads an item only whole: the first answer reads it once and keeps it with the book, the
// others cost their slice. Counters: the first answer's time, and per later answer the
// bytes this process read (the slice from the kept copy).
struct MarkedMediaBook {
  Server server;
  fs::path book = server.root / "marked-media.epub";
  double first_answer_ms = 0;
  MarkedMediaBook() {
    setenv("VIREO_DAT_DIR", (server.root / "dat").c_str(), 1);
    test_support::ZipWriter zip;
    zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored)
        .add("META-INF/container.xml",
             R"(<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
             R"(<rootfile full-path="p.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)")
        .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>)"
                      R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
                      R"(<item id="film" href="media/film.mp4" media-type="video/mp4"/></manifest>)"
                      R"(<spine><itemref idref="c"/></spine></package>)")
        .add("c.xhtml", "<html><body>film</body></html>")
        .add("media/film.mp4", std::string(64 << 20, 'm'), test_support::ZipWriter::kStored)
        .add(std::string(vizavev::vireo::kPackageMarkerEntry), "dna");
    std::ofstream(book, std::ios::binary) << zip.bytes();
    server.open(book);
    first_answer_ms = seconds_of([&] { benchmark::DoNotOptimize(range()); }) * 1e3;
  }
  shell::SchemeResponse range() { return server.get("media/film.mp4", "bytes=33554432-33619967"); }
};

void BM_MarkedMediaRange206(benchmark::State& state) {
  MarkedMediaBook media;
  const uint64_t before = bytes_read_so_far();
  for (auto _ : state) {
    auto r = media.range();
    if (r.status != 206 || r.body.size() != 65536) state.SkipWithError("no 206 of the slice");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes_read_per_answer"] =
      benchmark::Counter(static_cast<double>(bytes_read_so_far() - before) / static_cast<double>(state.iterations()));
  state.counters["first_answer_ms"] = media.first_answer_ms;
}
BENCHMARK(BM_MarkedMediaRange206)->Unit(benchmark::kMicrosecond);

// The whole item through the engine on every answer: what each range cost while the
// engine's items were read whole for every range.
void BM_MarkedMediaWhole200(benchmark::State& state) {
  MarkedMediaBook media;
  for (auto _ : state) benchmark::DoNotOptimize(media.server.get("media/film.mp4"));
}
BENCHMARK(BM_MarkedMediaWhole200)->Unit(benchmark::kMillisecond);

void BM_MarkedMediaRangeVsPread(benchmark::State& state) {
  MarkedMediaBook media;
  PreadSlice slice;
  side_by_side(
      state, [&] { return seconds_of([&] { benchmark::DoNotOptimize(media.range()); }); },
      [&] { return seconds_of([&] { benchmark::DoNotOptimize(slice.read()); }); });
}
BENCHMARK(BM_MarkedMediaRangeVsPread)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 1,000 distinct small books whose sidecars a first scan has written.
struct Shelf {
  fs::path books = fs::temp_directory_path() / ("app_bench_books_" + std::to_string(::getpid()));
  // Where the scans keep their package tests, as the application does in its cache folder.
  fs::path package_tests = fs::temp_directory_path() / ("app_bench_package_tests_" + std::to_string(::getpid()));
  app::MarkerCache tests;  // what the application's scans learnt, as in its managed state
  Shelf() {
    fs::create_directories(books);
    for (int i = 0; i < 1000; ++i) {
      const std::string n = std::to_string(i);
      test_support::ZipWriter zip;
      zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored)
          .add("META-INF/container.xml",
               R"(<container><rootfiles><rootfile full-path="content.opf"/></rootfiles></container>)")
          .add("content.opf", R"(<package xmlns:dc="http://purl.org/dc/elements/1.1/"><metadata>)"
                              "<dc:title>Book " +
                                  n + "</dc:title><dc:creator>Author " + n +
                                  "</dc:creator><dc:identifier>urn:book:" + n +
                                  R"(</dc:identifier></metadata><manifest><item id="c" href="c.xhtml" )"
                                  R"(media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/>)"
                                  "</spine></package>")
          .add("c.xhtml", "<html><body>Chapter of book " + n + "</body></html>");
      std::ofstream(path(i), std::ios::binary) << zip.bytes();
    }
    app::list_entries(books, std::nullopt, tests, package_tests);
  }
  ~Shelf() {
    fs::remove_all(books);
    fs::remove(package_tests);
  }
  fs::path path(int i) const { return books / ("book-" + std::to_string(i) + ".epub"); }
  // Drops every file of the shelf from the page cache.
  void evict() const {
    for (const auto& e : fs::directory_iterator(books)) {
      int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
};

void BM_ListEntries1000(benchmark::State& state) {
  Shelf shelf;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::list_entries(shelf.books, std::nullopt, shelf.tests, shelf.package_tests));
  }
}
BENCHMARK(BM_ListEntries1000)->Unit(benchmark::kMillisecond);

// One scan in a fresh process of this program (nothing learnt by an earlier scan), timed
// inside that process. An empty `package_tests` keeps no package tests at all.
double scan_in_fresh_process_seconds(const fs::path& books, const fs::path& package_tests) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --scan-once '" + books.native() + "' '" +
                              package_tests.native() + "'";
  FILE* child = ::popen(command.c_str(), "r");
  double seconds = 0;
  if (!child || std::fscanf(child, "%lf", &seconds) != 1) seconds = 0;
  if (child) ::pclose(child);
  return seconds;
}

void scan_after_restart(benchmark::State& state, bool cold) {
  Shelf shelf;
  for (auto _ : state) {
    if (cold) shelf.evict();
    state.SetIterationTime(scan_in_fresh_process_seconds(shelf.books, shelf.package_tests));
  }
}
void BM_ListEntries1000AfterRestart(benchmark::State& state) { scan_after_restart(state, false); }
void BM_ListEntries1000Cold(benchmark::State& state) { scan_after_restart(state, true); }
BENCHMARK(BM_ListEntries1000AfterRestart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListEntries1000Cold)->UseManualTime()->Unit(benchmark::kMillisecond);

// The books of the corpus copied into a library folder whose sidecars a first scan wrote.
struct CorpusShelf {
  fs::path books = fs::temp_directory_path() / ("app_bench_corpus_" + std::to_string(::getpid()));
  std::vector<fs::path> paths;
  CorpusShelf() {
    fs::create_directories(books);
    for (const auto& e : fs::directory_iterator(kCorpus)) {
      if (e.path().extension() != ".epub") continue;
      paths.push_back(books / e.path().filename());
      fs::copy_file(e.path(), paths.back());
    }
    app::MarkerCache tests;
    app::list_entries(books, std::nullopt, tests);
  }
  ~CorpusShelf() { fs::remove_all(books); }
};

// The listing of the corpus shelf in a fresh process that keeps no marker answers, so every
// book's marker check runs (the first scan after installing, or after the cache is lost).
void BM_ListCorpusAfterRestartUnlearnt(benchmark::State& state) {
  CorpusShelf shelf;
  for (auto _ : state) state.SetIterationTime(scan_in_fresh_process_seconds(shelf.books, ""));
}
BENCHMARK(BM_ListCorpusAfterRestartUnlearnt)->UseManualTime()->Unit(benchmark::kMillisecond);

// The meta sidecars of the shelf, each opened, read with one read and closed.
void read_sidecars(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
    ::close(fd);
  }
}

std::vector<std::string> sidecar_names(const Shelf& shelf) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(app::sidecar_path(shelf.path(i), app::kMetaSuffix).native());
  return names;
}

void read_sidecars(benchmark::State& state, bool cold) {
  Shelf shelf;
  const std::vector<std::string> names = sidecar_names(shelf);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      shelf.evict();
      state.ResumeTiming();
    }
    read_sidecars(names);
  }
}
void BM_ReadSidecars1000(benchmark::State& state) { read_sidecars(state, false); }
void BM_ReadSidecars1000Cold(benchmark::State& state) { read_sidecars(state, true); }
BENCHMARK(BM_ReadSidecars1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSidecars1000Cold)->Unit(benchmark::kMillisecond);

// The warm listing, and the listing in a fresh process, against reading the sidecars.
void BM_ListEntries1000VsSidecars(benchmark::State& state) {
  Shelf shelf;
  const std::vector<std::string> names = sidecar_names(shelf);
  side_by_side(
      state,
      [&] {
        return seconds_of([&] {
          benchmark::DoNotOptimize(app::list_entries(shelf.books, std::nullopt, shelf.tests, shelf.package_tests));
        });
      },
      [&] { return seconds_of([&] { read_sidecars(names); }); });
}
void BM_ListEntries1000AfterRestartVsSidecars(benchmark::State& state) {
  Shelf shelf;
  const std::vector<std::string> names = sidecar_names(shelf);
  side_by_side(
      state, [&] { return scan_in_fresh_process_seconds(shelf.books, shelf.package_tests); },
      [&] { return seconds_of([&] { read_sidecars(names); }); });
}
BENCHMARK(BM_ListEntries1000VsSidecars)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListEntries1000AfterRestartVsSidecars)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--scan-once") {
    const auto start = std::chrono::steady_clock::now();
    std::optional<fs::path> package_tests;
    if (*argv[3] != '\0') package_tests = argv[3];
    app::MarkerCache tests;
    benchmark::DoNotOptimize(app::list_entries(argv[2], std::nullopt, tests, package_tests));
    std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
