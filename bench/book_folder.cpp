/*
 * Lists the books of a folder, records the median real time of each benchmark as runs are
 * reported, and prints per-book and whole-folder ratios from those medians. A program builds its
 * book list with books_in from the folder given by folder_from_args and registers benchmarks named
 * "<kind>/<book file name>". It passes a MedianReporter to RunSpecifiedBenchmarks, then calls
 * print_ratios. That order is required, because medians_ is filled only inside ReportRuns.
 */
#include "bench/book_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vireo_bench {

std::vector<std::string> books_in(const std::string& folder) {
  std::vector<std::string> books;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) books.push_back(e.path().string());
  }
  // Directory iteration order is unspecified, so sorting keeps registration and the ratio table in
  // the same order on every run.
  std::sort(books.begin(), books.end());
  return books;
}

std::string folder_from_args(int argc, char** argv) {
  return argc > 1 ? argv[1] : std::string(VIREO_CORPUS_DIR) + "/epub3-samples";
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Only the "median" aggregate of each benchmark is kept, keyed by its function name, for
    // example "engine/moby-dick.epub".
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
      medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  // Forwarding keeps the usual console output.
  ConsoleReporter::ReportRuns(runs);
}

void print_ratios(const MedianReporter& reporter, const std::vector<std::string>& books, const std::string& measured,
                  const std::string& baseline, double target) {
  std::printf("\n%-44s %14s %14s %7s\n", "book", (measured + " us").c_str(), (baseline + " us").c_str(), "ratio");
  double measured_sum = 0, baseline_sum = 0;
  for (const auto& path : books) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto m = reporter.medians().find(measured + "/" + name);
    auto b = reporter.medians().find(baseline + "/" + name);
    // A book lacking either median is left out of both sums, so the folder ratio compares only
    // books measured both ways.
    if (m == reporter.medians().end() || b == reporter.medians().end()) continue;
    measured_sum += m->second;
    baseline_sum += b->second;
    std::printf("%-44s %14.1f %14.1f %7.2f\n", name.c_str(), m->second, b->second, m->second / b->second);
  }
  // When no book has both medians, the sums stay 0 and the ratio is reported as 0.
  const double ratio = baseline_sum > 0 ? measured_sum / baseline_sum : 0;
  std::printf("%-44s %14.1f %14.1f %7.2f  (target <= %.1f: %s)\n", "WHOLE FOLDER", measured_sum, baseline_sum, ratio,
              target, ratio <= target ? "met" : "MISSED");
}

}  // namespace vireo_bench
