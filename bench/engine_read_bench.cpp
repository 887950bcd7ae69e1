// One item read whole through the package engine's flat interface (vireo_epub_read), as
// the reading core reads an engine book's resource: a media item stored as it is, and a
// chapter the package stores deflate-compressed (inflated by the engine's filter, at most
// 128 MiB), each at several sizes. The time per MiB stays flat as the item grows (the
// reads are linear), and the counter "peak_copies" is the rise of the process's peak
// resident memory during the read, in copies of the item: about one for a stored item (the
// buffer handed out), under three for a compressed one (the inflated item, the buffer it
// is copied into, and the compressed data).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/vireo_api.h"
#include "test_support/zip_fixture.h"
#include "test_support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using test_support::ZipWriter;

constexpr uint64_t kMiB = 1 << 20;

// The peak resident memory of the process, from a fresh start (the peak is reset first).
struct PeakMemory {
  PeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
  static uint64_t now() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }
  static uint64_t resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }
};

// Where the packages and the engine's data folder go while the benchmark runs.
const fs::path kDir = fs::temp_directory_path() / ("engine_read_bench_" + std::to_string(::getpid()));

// A package of one item, "EPUB/item", of `size` bytes: stored as it is, or stored
// deflate-compressed by the package with a record declaring its length.
fs::path package_of(uint64_t size, bool compressed) {
  fs::create_directories(kDir);
  setenv("VIREO_DAT_DIR", (kDir / "dat").c_str(), 1);
  const fs::path path = kDir / ((compressed ? "compressed-" : "stored-") + std::to_string(size / kMiB) + ".epub");
  const std::string item = compressed ? vro::testing::SampleText(size) : std::string(size, 'm');
  ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", ZipWriter::kStored)
      .add("META-INF/container.xml",
           R"(<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
           R"(<rootfile full-path="EPUB/p.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)")
      .add("EPUB/p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>)"
                         R"(<item id="i" href="item" media-type="application/xhtml+xml"/></manifest>)"
                         R"(<spine><itemref idref="i"/></spine></package>)");
  if (compressed) {
    zip.add(
        "META-INF/encryption.xml",
        R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
        R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:c="http://www.idpf.org/2016/encryption#compression">)"
        R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>)"
        R"(<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression Method="8" OriginalLength=")" +
            std::to_string(size) +
            R"("/></enc:EncryptionProperty></enc:EncryptionProperties><enc:CipherData>)"
            R"(<enc:CipherReference URI="EPUB/item"/></enc:CipherData></enc:EncryptedData></encryption>)");
    const std::string deflated = ZipWriter::deflate_raw(item);
    zip.add("EPUB/item", deflated, ZipWriter::kStored);
  } else {
    zip.add("EPUB/item", item, ZipWriter::kStored);
  }
  zip.write(path);
  return path;
}

void read_item(benchmark::State& state, bool compressed) {
  const uint64_t size = static_cast<uint64_t>(state.range(0)) * kMiB;
  const fs::path path = package_of(size, compressed);
  vireo_handle* handle = nullptr;
  if (vireo_epub_open(path.c_str(), &handle) != VIREO_OK) {
    state.SkipWithError(vireo_last_error());
    fs::remove_all(kDir);
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    const PeakMemory reset;
    const uint64_t before = PeakMemory::resident();
    uint8_t* buffer = nullptr;
    size_t length = 0;
    if (vireo_epub_read(handle, "EPUB/item", &buffer, &length) != VIREO_OK || length != size) {
      state.SkipWithError(vireo_last_error());
      break;
    }
    peak = std::max(peak, static_cast<double>(PeakMemory::now() - before) / static_cast<double>(size));
    vireo_free(buffer);
  }
  vireo_epub_close(handle);
  fs::remove_all(kDir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["peak_copies"] = peak;
}

void BM_StoredItem(benchmark::State& state) { read_item(state, false); }
void BM_CompressedItem(benchmark::State& state) { read_item(state, true); }
BENCHMARK(BM_StoredItem)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedItem)->Arg(16)->Arg(64)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
