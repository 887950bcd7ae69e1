// Opening a package straight from an HTTP server: each book of the folder is served over
// loopback by a range server; each run opens it as a StrArchive, parses container.xml
// and the OPF with the engine's XML layer and reads the first spine item whole. Reported
// per book: the requests made and the bytes transferred, against the book's size, its
// central directory and the entries read, and whether the open stayed within 4 requests
// plus one per entry read and within the directory plus the entries plus 64 KiB.
// Usage: vireo_remote_open_bench [benchmark flags] [FOLDER]
#include <curl/curl.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/file.h"
#include "bench/book_folder.h"
#include "engine/io/zip_file_byte_stream.h"
#include "engine/remote/str_archive.h"
#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/namespaces.h"
#include "test_support/range_server.h"

namespace {

struct Measure {
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;
  // The compressed entries read, with their local headers.
  std::uint64_t entry_bytes = 0;
  std::uint64_t entries = 0;
};

// The size of the central directory, from the end-of-central-directory record.
std::uint64_t CentralDirectorySize(const std::string& zip) {
  for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 : 0; at > 0; --at) {
    if (zip.compare(at, 4, "PK\x05\x06") == 0) {
      std::uint32_t size;
      std::memcpy(&size, zip.data() + at + 12, 4);
      return size;
    }
  }
  return 0;
}

std::string Join(const std::string& opf, const std::string& href) {
  const std::size_t slash = opf.rfind('/');
  return slash == std::string::npos ? href : opf.substr(0, slash + 1) + href;
}

// Opens the book, parses container.xml and the OPF, reads the first spine item.
Measure OpenAndRead(vro::testing::RangeServer& server, const std::string& url) {
  using vro::XPathWrangler;
  server.ClearLog();
  Measure m;
  const vro::StrArchive archive(url);
  const auto account = [&](const std::string& entry) {
    m.entry_bytes += archive.InfoAtPath(entry).CompressedSize() + 30 + entry.size();
    ++m.entries;
  };
  vro::xml::ParseBudget budget;
  const XPathWrangler ocf(vro::ParseArchiveEntry(archive, "META-INF/container.xml", budget),
                          vro::xml::ContainerNamespaces());
  account("META-INF/container.xml");
  const std::string opf_path = ocf.Strings("/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path").at(0);
  const XPathWrangler opf(vro::ParseArchiveEntry(archive, opf_path, budget), vro::xml::PackageNamespaces());
  account(opf_path);
  const std::string idref = opf.Strings("/opf:package/opf:spine/opf:itemref/@idref").at(0);
  const std::string href = opf.Strings("/opf:package/opf:manifest/opf:item[@id='" + idref + "']/@href").at(0);
  const std::string chapter = Join(opf_path, href);
  const auto stream = archive.ByteStreamAtPath(chapter);
  char buffer[16384];
  while (stream->ReadBytes(buffer, sizeof buffer) > 0) {
  }
  account(vro::ZipEntryName(chapter));
  m.requests = server.Log().size();
  m.bytes = server.BytesSent();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("NO_PROXY", "127.0.0.1", 1);
  curl_global_init(CURL_GLOBAL_ALL);
  benchmark::Initialize(&argc, argv);
  vro::testing::RangeServer server;

  struct Row {
    std::string name;
    std::uint64_t size;
    std::uint64_t directory;
    Measure measure;
  };
  std::vector<Row> rows;
  for (const auto& path : vireo_bench::books_in(vireo_bench::folder_from_args(argc, argv))) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto read = base::read_file(path);
    if (!read.ok()) {
      std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), read.error().c_str());
      continue;
    }
    const std::string bytes = std::move(read).value();
    server.Serve("/" + name, bytes);
    const std::string url = server.Url("/" + name);
    try {
      rows.push_back({name, bytes.size(), CentralDirectorySize(bytes), OpenAndRead(server, url)});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), e.what());
      continue;
    }
    vireo_bench::register_repeated("remote_open/" + name, [&server, url](benchmark::State& state) {
      Measure m;
      for (auto _ : state) m = OpenAndRead(server, url);
      state.counters["requests"] = static_cast<double>(m.requests);
      state.counters["bytes"] = static_cast<double>(m.bytes);
    });
  }
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\n%-44s %9s %8s %8s %4s %9s %5s\n", "book", "size", "cdir", "entries", "req", "bytes", "ok");
  std::uint64_t all_size = 0, all_bytes = 0;
  int within = 0;
  for (const Row& r : rows) {
    const Measure& m = r.measure;
    const bool ok = m.requests <= 4 + m.entries && m.bytes <= r.directory + m.entry_bytes + 65536;
    within += ok;
    all_size += r.size;
    all_bytes += m.bytes;
    std::printf("%-44s %9llu %8llu %8llu %4llu %9llu %5s\n", r.name.c_str(), static_cast<unsigned long long>(r.size),
                static_cast<unsigned long long>(r.directory), static_cast<unsigned long long>(m.entry_bytes),
                static_cast<unsigned long long>(m.requests), static_cast<unsigned long long>(m.bytes),
                ok ? "yes" : "NO");
  }
  std::printf("%d of %zu books within the bounds; %llu bytes transferred for %llu bytes of books\n", within,
              rows.size(), static_cast<unsigned long long>(all_bytes), static_cast<unsigned long long>(all_size));
  benchmark::Shutdown();
}
