// The application's serving paths against their baselines:
// - a chapter answered by serve_book_request vs read_resource of the same chapter;
// - a 206 from a plain PDF, with the bytes the process read per answer;
// - list_entries over 1,000 books with sidecars vs reading those sidecars alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "startup/app_state.h"
#include "library/book_server.h"
#include "library/book_url.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "shell/headless.h"
#include "library/library.h"
#include "library/open_book.h"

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

// A headless application serving one book from a temporary data folder.
struct Server {
  fs::path root = fs::temp_directory_path() / ("app_bench_" + std::to_string(::getpid()));
  std::unique_ptr<shell::Headless> app;

  Server() {
    fs::create_directories(root);
    shell::Builder builder;
    (void)builder.manage(std::make_shared<app::OpenBook>());
    (void)builder.manage(std::make_shared<app::PickedPaths>());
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
    app::swap_in(*app->state<app::OpenBook>(), std::move(vizavev::formats::open_any(path.native())).value());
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
  for (const auto& item : book.manifest["readingOrder"]) {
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
    auto& slot = *server.app->state<app::OpenBook>();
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

// 1,000 copies of a small sample book whose sidecars a first scan has written.
struct Shelf {
  fs::path books = fs::temp_directory_path() / ("app_bench_books_" + std::to_string(::getpid()));
  Shelf() {
    fs::create_directories(books);
    for (int i = 0; i < 1000; ++i) {
      fs::copy_file(kCorpus / "trees.epub", books / ("book-" + std::to_string(i) + ".epub"),
                    fs::copy_options::overwrite_existing);
    }
    app::list_entries(books, std::nullopt);
  }
  ~Shelf() { fs::remove_all(books); }
};

void BM_ListEntries1000(benchmark::State& state) {
  Shelf shelf;
  for (auto _ : state) benchmark::DoNotOptimize(app::list_entries(shelf.books, std::nullopt));
}
BENCHMARK(BM_ListEntries1000)->Unit(benchmark::kMillisecond);

void BM_ReadSidecars1000(benchmark::State& state) {
  Shelf shelf;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      fs::path book = shelf.books / ("book-" + std::to_string(i) + ".epub");
      std::ifstream in(app::sidecar_path(book, app::kMetaSuffix), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_ReadSidecars1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
