// vireo-inspect FILE...: opens each publication the way the application does and prints
// one line per file, "OK <file> <reading-order count> <positions total>" or
// "ERR <file> <error text>". --manifest also prints the manifest JSON; --read-all reads
// every "readingOrder" and "resources" href and prints "RESERR <file> <href> <error text>"
// for each failure. Exits 0 once every file has been tried, whatever the books gave.
// vireo-inspect --cat FILE HREF writes the bytes of one resource, read as the page would
// get them (through the engine for a marked package), to standard output; on failure it
// writes the error text to standard error and exits 1.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "base/json.h"

namespace {

struct Options {
  bool manifest = false;
  bool read_all = false;
  std::vector<std::string> files;
};

void inspect(const std::string& file, const Options& options) {
  auto book = vizavev::formats::open_any(file);
  if (!book.ok()) {
    std::printf("ERR %s %s\n", file.c_str(), book.error().c_str());
    return;
  }
  const base::Json& manifest = book->manifest;
  const auto& reading_order = manifest.contains("readingOrder") ? manifest["readingOrder"] : base::Json::array();
  std::printf("OK %s %zu %s\n", file.c_str(), reading_order.size(), std::to_string(book->positions.total()).c_str());
  if (options.manifest) std::printf("%s\n", base::to_json_text(manifest).c_str());
  if (!options.read_all) return;
  for (const char* member : {"readingOrder", "resources"}) {
    if (!manifest.contains(member) || !manifest[member].is_array()) continue;
    for (const auto& link : manifest[member]) {
      const std::string href = link.is_object() && link.contains("href") && link["href"].is_string()
                                   ? link["href"].get<std::string>()
                                   : std::string();
      auto bytes = vizavev::publication::read_resource(*book, href);
      if (!bytes.ok()) std::printf("RESERR %s %s %s\n", file.c_str(), href.c_str(), bytes.error().c_str());
    }
  }
}

int cat(const std::string& file, const std::string& href) {
  auto book = vizavev::formats::open_any(file);
  if (!book.ok()) {
    std::fprintf(stderr, "%s\n", book.error().c_str());
    return 1;
  }
  auto bytes = vizavev::publication::read_resource(*book, href);
  if (!bytes.ok()) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--cat") == 0) return cat(argv[2], argv[3]);
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--manifest") == 0) {
      options.manifest = true;
    } else if (std::strcmp(argv[i], "--read-all") == 0) {
      options.read_all = true;
    } else {
      options.files.emplace_back(argv[i]);
    }
  }
  if (options.files.empty()) {
    std::fprintf(stderr,
                 "usage: vireo-inspect [--manifest] [--read-all] FILE...\n"
                 "       vireo-inspect --cat FILE HREF\n");
    return 2;
  }
  for (const auto& file : options.files) {
    try {
      inspect(file, options);
    } catch (const std::exception& e) {
      std::printf("ERR %s %s\n", file.c_str(), e.what());
    }
    std::fflush(stdout);
  }
  return 0;
}
