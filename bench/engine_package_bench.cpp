// Opening a book through the package engine (OpenContainer) and reading every manifest
// item through its package's filter chain, against the reading core opening the same
// book (open_any) and reading the same items (read_resource).
// Usage: vireo_engine_package_bench [benchmark flags] [FOLDER]
#include <cstdio>
#include <filesystem>

#include "bench/book_folder.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/package/container.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/package_fixture.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"

namespace {

// Reads every item of the book's default package through the filter chain; the items
// whose entries exist, by absolute path.
std::vector<std::string> ReadEveryItem(const std::string& path) {
  std::vector<std::string> read;
  const auto container = vro::Container::OpenContainer(path);
  const auto package = container ? container->DefaultPackage() : nullptr;
  if (!package) return read;
  for (const auto& [id, item] : package->Manifest()) {
    if (vro::testing::ReadThroughChain(*package, item)) read.push_back(item->AbsolutePath());
  }
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vro::InitializeSdk();
  const auto books = vireo_bench::books_in(vireo_bench::folder_from_args(argc, argv));
  for (const auto& path : books) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto items = ReadEveryItem(path);
    if (items.empty() || !vizavev::formats::open_any(path).ok()) {
      std::fprintf(stderr, "skipped %s\n", name.c_str());
      continue;
    }
    vireo_bench::register_repeated("engine/" + name, [path](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(ReadEveryItem(path));
    });
    vireo_bench::register_repeated("core/" + name, [path, items](benchmark::State& state) {
      for (auto _ : state) {
        auto book = vizavev::formats::open_any(path);
        for (const auto& href : items) {
          auto bytes = vizavev::publication::read_resource(*book, href);
          benchmark::DoNotOptimize(bytes);
        }
      }
    });
  }
  vireo_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "engine", "core", 1.5);
  benchmark::Shutdown();
  return 0;
}
