// Reading one entry through zip::Archive against the least any reader must do: inflate
// the same bytes from memory into a buffer of the known size and take the CRC. Entry
// sizes: a chapter (64 KiB), a large chapter (8 MiB) and one past the first output
// reservation (32 MiB). And the marker check of every sample book, as a library scan
// that has learnt nothing yet runs it, against the full reader finding the same entry.
// Usage: vireo_zip_read_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/book_folder.h"
#include "test_support/zip_writer.h"
#include "vizavev/vireo/package_marker.h"
#include "vizavev/zip/zip_archive.h"

namespace {

using test_support::ZipWriter;
using vizavev::zip::Archive;

constexpr int64_t kSizes[] = {64 << 10, 8 << 20, 32 << 20};

// Chapter-like text of `size` bytes: compresses about as well as XHTML does.
std::string content(int64_t size) {
  std::string s;
  std::mt19937 rng(1);
  while (s.size() < static_cast<size_t>(size))
    s += "<p class=\"c" + std::to_string(rng() % 7) + "\">Paragraph " + std::to_string(rng()) + " of the book.</p>\n";
  s.resize(static_cast<size_t>(size));
  return s;
}

// Entries "deflated-N" and "stored-N" for every size N.
const std::string& archive_path() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("zip_read_bench_" + std::to_string(::getpid()) + ".zip");
    ZipWriter w;
    for (int64_t size : kSizes) {
      const std::string text = content(size);
      w.add("deflated-" + std::to_string(size), text).add("stored-" + std::to_string(size), text, ZipWriter::kStored);
    }
    w.write(p);
    return p.string();
  }();
  return path;
}

void read_entry(benchmark::State& state, const std::string& kind) {
  auto archive = Archive::open(archive_path());
  const auto* entry = archive->find(kind + "-" + std::to_string(state.range(0)));
  for (auto _ : state) {
    auto data = archive->read(*entry);
    if (!data.ok()) state.SkipWithError(data.error().c_str());
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ArchiveReadDeflate(benchmark::State& state) { read_entry(state, "deflated"); }
void BM_ArchiveReadStored(benchmark::State& state) { read_entry(state, "stored"); }

void BM_BaselineInflate(benchmark::State& state) {
  const std::string text = content(state.range(0));
  const std::string compressed = ZipWriter::deflate_raw(text);
  for (auto _ : state) {
    std::string out(text.size(), '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ArchiveReadDeflate)->Apply(sizes);
BENCHMARK(BM_BaselineInflate)->Apply(sizes);
BENCHMARK(BM_ArchiveReadStored)->Apply(sizes);

const std::vector<std::string>& sample_books() {
  static const std::vector<std::string> books = vireo_bench::books_in(vireo_bench::folder_from_args(0, nullptr));
  return books;
}

void BM_MarkerCheckCorpus(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& book : sample_books()) {
      benchmark::DoNotOptimize(vizavev::vireo::carries_package_marker(book));
    }
  }
  state.SetLabel(std::to_string(sample_books().size()) + " books");
}
void BM_FullReaderMarkerCorpus(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& book : sample_books()) {
      auto archive = Archive::open(book);
      benchmark::DoNotOptimize(archive.ok() && archive->find(vizavev::vireo::kPackageMarkerEntry) != nullptr);
    }
  }
  state.SetLabel(std::to_string(sample_books().size()) + " books");
}
BENCHMARK(BM_MarkerCheckCorpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullReaderMarkerCorpus)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(archive_path());
  return 0;
}
