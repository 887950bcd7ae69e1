// Download throughput over loopback: the book download path (http_get + copy_capped: body
// to the ".part" file, SHA-256 and count in one pass) against plain libcurl doing the same
// work (write callback to a file with the SHA-256 update).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "test_support/loopback_server.h"
#include "app/downloads/copy_capped.h"
#include "base/sha256.h"
#include "app/http/http_client.h"

namespace {
namespace fs = std::filesystem;

// 256 << 20 = 268,435,456 bytes, the body of every download.
constexpr size_t kBodySize = 256u << 20;

// One server for the whole run, answering GET /book with kBodySize bytes.
test_support::LoopbackServer& server() {
  // The server is built and started on the first call and never deleted, so each benchmark in the
  // run reuses it.
  static test_support::LoopbackServer* s = [] {
    // A static block can be used by the content provider without being captured.
    static const std::string block(1 << 20, 'v');
    auto* srv = new test_support::LoopbackServer();
    srv->routes().Get("/book", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBodySize, "application/epub+zip",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 (void)offset;
                                 // The offset is ignored, so every chunk comes from the start of
                                 // the same block and is at most 1 MiB of 'v'.
                                 return sink.write(block.data(), std::min(length, block.size()));
                               });
    });
    srv->start();
    return srv;
  }();
  return *s;
}

// Both benchmarks overwrite this one file on each iteration.
fs::path part_file() { return fs::temp_directory_path() / "vireo-download-bench.part"; }

void BM_PlainCurlWithHash(benchmark::State& state) {
  const std::string url = server().url("/book");
  struct Sink {
    FILE* file;
    base::Sha256 sha;
  };
  for (auto _ : state) {
    // The file and the hash travel together, so the C callback reaches both through its single
    // user pointer.
    Sink sink{std::fopen(part_file().c_str(), "wb"), {}};
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* p) {
          auto* s = static_cast<Sink*>(p);
          s->sha.update(std::string_view(data, size * n));
          return std::fwrite(data, 1, size * n, s->file);
        });
    // A failed transfer marks the benchmark but the loop still cleans up and closes the file.
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(c);
    std::fclose(sink.file);
    benchmark::DoNotOptimize(sink.sha.hex_digest());
  }
  // Throughput assumes every iteration received the full body.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void BM_BookDownload(benchmark::State& state) {
  const std::string url = server().url("/book");
  for (auto _ : state) {
    auto response = app::http_get(url, app::HttpSettings());
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      // Without a response there is nothing to copy, so the loop stops.
      break;
    }
    // The callback does nothing with the JSON values it receives, so only the copy and hashing are
    // timed.
    auto hash = app::copy_capped(*response, part_file(), [](const base::Json&) {});
    if (!hash.ok()) state.SkipWithError(hash.error().c_str());
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

// Real time is used because the server thread and the disk writes do work that the main thread's
// CPU time would not count.
BENCHMARK(BM_PlainCurlWithHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BookDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
