// The package engine's ZIP road against libzip used directly.
//
// 1. Every entry of every book of a folder (default: the sample corpus), read through
//    ZipArchive and an empty filter chain ("engine/<book>"), against zip_fopen_index and
//    one zip_fread per entry ("libzip/<book>"). Target: ratio <= 1.15.
// 2. 64 KiB ranged reads of a 50 MB deflated entry through the ranged filter stream:
//    forward in sequence, and at random offsets; against one inflate pass of the whole
//    entry. A random read costs at most one pass from the nearest earlier position.
// Usage: vireo_engine_zip_bench [benchmark flags] [folder]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/book_folder.h"
#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_chain.h"
#include "engine/filter/filter_chain_byte_stream_range.h"

namespace {

// 64 KiB is both the ranged-read length and the buffer for the libzip inflate loop, so a ranged
// read and one zip_fread move at most the same amount per call.
constexpr std::size_t kChunk = 64 * 1024;
// 50,000,000 bytes, decimal and not 50 MiB; random offsets stay below kLargeEntry - kChunk so each
// 64 KiB read lies inside the entry.
constexpr std::size_t kLargeEntry = 50 * 1000 * 1000;

// Entries with an empty path or a trailing '/' are directories and are skipped. The libzip side
// applies the same test, so both read the same set of entries.
std::vector<std::string> entry_names(const vro::Archive& archive) {
  std::vector<std::string> names;
  archive.EachItem([&](const vro::ArchiveItemInfo& info) {
    if (!info.Path().empty() && info.Path().back() != '/') names.push_back(info.Path());
  });
  return names;
}

// Ownership moves by an unchecked cast, so the stream from ByteStreamAtPath must be a
// SeekableByteStream, which the filter chains take.
std::unique_ptr<vro::SeekableByteStream> seekable(std::unique_ptr<vro::ByteStream> stream) {
  return std::unique_ptr<vro::SeekableByteStream>(static_cast<vro::SeekableByteStream*>(stream.release()));
}

// The empty chain is built once outside the timed loop. Each iteration reopens the archive, so
// opening is timed as zip_open is on the libzip side. A short read marks the run with an error,
// but the remaining entries are still read.
void read_through_engine(benchmark::State& state, const std::string& path) {
  const vro::FilterChain chain({});
  for (auto _ : state) {
    vro::ZipArchive archive(path);
    for (const std::string& name : entry_names(archive)) {
      auto stream = chain.GetFilterChainByteStream(nullptr, seekable(archive.ByteStreamAtPath(name)));
      std::vector<unsigned char> bytes(stream->BytesAvailable());
      if (stream->ReadBytes(bytes.data(), bytes.size()) != bytes.size()) state.SkipWithError("short read");
      benchmark::DoNotOptimize(bytes.data());
    }
  }
}

// Per iteration: open read-only, stat every index, and read each file entry with one zip_fread of
// its uncompressed size. zip_discard closes without writing anything back.
void read_through_libzip(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
      // strlen - 1 is reached only when name[0] is not NUL, so the length is at least 1.
      if (stat.name[0] == '\0' || stat.name[std::strlen(stat.name) - 1] == '/') continue;
      std::vector<unsigned char> bytes(stat.size);
      zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
      if (zip_fread(file, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) {
        state.SkipWithError("short read");
      }
      zip_fclose(file);
      benchmark::DoNotOptimize(bytes.data());
    }
    zip_discard(zip);
  }
}

// A ZIP with one 50 MB deflated entry of chapter-like text, removed at exit.
class LargeEntry {
 public:
  // A fixed seed gives the same text, and so the same compressed entry, on every run. Paragraphs
  // are appended until the text reaches at least kLargeEntry, then it is cut to exactly that size.
  // The process id in the file name keeps concurrent runs apart.
  LargeEntry()
      : path_((std::filesystem::temp_directory_path() / ("engine_zip_bench_" + std::to_string(getpid()) + ".zip"))
                  .string()) {
    std::mt19937 rng(1);
    while (text_.size() < kLargeEntry) {
      text_ += "<p class=\"c" + std::to_string(rng() % 7) + "\">Paragraph " + std::to_string(rng()) +
               " of the book.</p>\n";
    }
    text_.resize(kLargeEntry);
    zip_t* zip = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    // With freep 0, libzip does not take the buffer and reads it only at zip_close, so text_ must
    // still hold the data then.
    zip_file_add(zip, "large.xhtml", zip_source_buffer(zip, text_.data(), text_.size(), 0), 0);
    // Index 0 is the single entry just added; level 1 is deflate's fastest setting.
    zip_set_file_compression(zip, 0, ZIP_CM_DEFLATE, 1);
    zip_close(zip);
  }
  ~LargeEntry() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string text_;
};

// The stream is declared after archive and chain, so it is destroyed before them. The stream is
// created in the body, after both members exist.
struct RangedReader {
  explicit RangedReader(const std::string& path) : archive(path) {
    stream = chain.GetFilterChainByteStreamRange(nullptr, seekable(archive.ByteStreamAtPath("large.xhtml")));
    // A non-owning, unchecked view of stream, needed for the ReadBytes overload that takes a
    // ByteRange.
    ranged = static_cast<vro::FilterChainByteStreamRange*>(stream.get());
  }
  std::size_t read(std::size_t offset, std::vector<unsigned char>& buffer) {
    // Offset and length are narrowed to 32 bits; 50,000,000 fits.
    vro::ByteRange range{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(buffer.size()), false};
    return ranged->ReadBytes(buffer.data(), buffer.size(), range);
  }

  vro::ZipArchive archive;
  vro::FilterChain chain{{}};
  std::unique_ptr<vro::ByteStream> stream;
  vro::FilterChainByteStreamRange* ranged;
};

void ranged_forward(benchmark::State& state, const std::string& path) {
  RangedReader reader(path);
  std::vector<unsigned char> buffer(kChunk);
  std::size_t offset = 0;
  for (auto _ : state) {
    if (reader.read(offset, buffer) == 0) state.SkipWithError("empty read");
    // The offset wraps to 0 once the next chunk would start at or past the end: 762 × 65536 =
    // 49,938,432 is read (61,568 bytes remain), and 49,938,432 + 65536 ≥ 50,000,000 sends the next
    // read to 0.
    offset = offset + kChunk >= kLargeEntry ? 0 : offset + kChunk;
  }
}

void ranged_random(benchmark::State& state, const std::string& path) {
  RangedReader reader(path);
  std::vector<unsigned char> buffer(kChunk);
  // A fixed seed repeats the same offsets on every run.
  std::mt19937 rng(7);
  for (auto _ : state) {
    if (reader.read(rng() % (kLargeEntry - kChunk), buffer) == 0) state.SkipWithError("empty read");
  }
}

// The baseline inflates the whole entry once per iteration in 64 KiB pieces, stopping at 0 or a
// negative result. The archive is opened once, outside the timing.
void inflate_whole_entry(benchmark::State& state, const std::string& path) {
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
  std::vector<unsigned char> buffer(kChunk);
  for (auto _ : state) {
    zip_file_t* file = zip_fopen(zip, "large.xhtml", 0);
    while (zip_fread(file, buffer.data(), buffer.size()) > 0) {
    }
    zip_fclose(file);
  }
  zip_discard(zip);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto books = vireo_bench::books_in(vireo_bench::folder_from_args(argc, argv));
  for (const auto& path : books) {
    const std::string name = std::filesystem::path(path).filename().string();
    // Each book gets an "engine/" and a "libzip/" benchmark; print_ratios pairs them by these
    // prefixes against the 1.15 bound.
    vireo_bench::register_repeated("engine/" + name, [path](benchmark::State& s) { read_through_engine(s, path); });
    vireo_bench::register_repeated("libzip/" + name, [path](benchmark::State& s) { read_through_libzip(s, path); });
  }
  // The lambdas capture large by reference, so it must live past RunSpecifiedBenchmarks. Its
  // constructor writes the 50 MB file even when a filter excludes the ranged benchmarks.
  const LargeEntry large;
  vireo_bench::register_repeated("ranged_forward_64k", [&](benchmark::State& s) { ranged_forward(s, large.path()); });
  vireo_bench::register_repeated("ranged_random_64k", [&](benchmark::State& s) { ranged_random(s, large.path()); });
  vireo_bench::register_repeated("inflate_whole_entry",
                                 [&](benchmark::State& s) { inflate_whole_entry(s, large.path()); });

  vireo_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vireo_bench::print_ratios(reporter, books, "engine", "libzip", 1.15);
  const auto& m = reporter.medians();
  // The summary appears only when the random and whole-pass medians were recorded. The last figure
  // divides a random 64 KiB read by one full inflate pass, so 0.05 means a twentieth of a pass.
  if (m.count("ranged_random_64k") && m.count("inflate_whole_entry")) {
    std::printf(
        "\nranged 64 KiB read: forward %.1f us, random %.1f us; one inflate pass of the entry %.1f us "
        "(random / pass %.2f)\n",
        m.at("ranged_forward_64k"), m.at("ranged_random_64k"), m.at("inflate_whole_entry"),
        m.at("ranged_random_64k") / m.at("inflate_whole_entry"));
  }
  benchmark::Shutdown();
  return 0;
}
