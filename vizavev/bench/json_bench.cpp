// Opening packaged publications and LPF audiobooks whose manifest.json or publication.json
// is one of the worst shapes a book can carry at the document ceiling (about 60 MiB of
// numbers, tiny strings, escapes, empty or nested arrays and objects, members out of order;
// tests/support/hostile_json.h). Each must open or be refused within about 3 s of CPU and
// 512 MiB; the label says which it was, peak_MiB the most the process held during the open.
// Usage: vireo_json_bench [benchmark flags]; --benchmark_filter=numbers for one shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "support/hostile_json.h"
#include "test_support/zip_writer.h"
#include "vizavev/formats/open_any.h"

namespace {

constexpr size_t kSize = size_t{60} << 20;

std::string write_book(const std::string& entry, const std::string& json, const std::string& name) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vireo_json_bench_" + std::to_string(::getpid()) + "_" + name);
  test_support::ZipWriter().add(entry, json).add("c.xhtml", "<html/>").write(path);
  return path.string();
}

// The most memory the process has held since the peak was last reset, in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

void BM_Open(benchmark::State& state, const std::string& entry, const std::function<std::string()>& json) {
  const std::string path = write_book(entry, json(), "book.zip");
  std::string label;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is held now
    auto book = vizavev::formats::open_any(path);
    label = book.ok() ? "opened" : "refused: " + book.error().substr(0, 80);
    benchmark::DoNotOptimize(book);
  }
  state.counters["peak_MiB"] = peak_mib();
  state.SetLabel(label);
  std::filesystem::remove(path);
}

const bool registered = [] {
  for (const auto& [entry, link_key] : {std::pair{"manifest.json", "href"}, std::pair{"publication.json", "url"}}) {
    for (auto& shape : vizavev::testing::hostile_json_documents(kSize, link_key)) {
      std::string name = std::string(entry) + "/" + shape.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      benchmark::RegisterBenchmark(name.c_str(), BM_Open, std::string(entry), shape.text)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
