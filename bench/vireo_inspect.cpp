// vireo-inspect FILE...: opens each publication the way the application does and prints
// one line per file, "OK <file> <reading-order count> <positions total>" or
// "ERR <file> <error text>". --manifest also prints the manifest JSON; --read-all reads
// every "readingOrder" and "resources" href and prints "RESERR <file> <href> <error text>"
// for each failure. Exits 0 once every file has been tried, whatever the books gave.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "epub/resource.h"
#include "formats/open_any.h"
#include "util/json.h"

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
  const vizavev::Json& manifest = book->manifest;
  const auto& reading_order = manifest.contains("readingOrder") ? manifest["readingOrder"] : vizavev::Json::array();
  std::printf("OK %s %zu %s\n", file.c_str(), reading_order.size(),
              std::to_string(book->positions.total()).c_str());
  if (options.manifest) std::printf("%s\n", vizavev::to_json_text(manifest).c_str());
  if (!options.read_all) return;
  for (const char* member : {"readingOrder", "resources"}) {
    if (!manifest.contains(member) || !manifest[member].is_array()) continue;
    for (const auto& link : manifest[member]) {
      const std::string href = link.is_object() && link.contains("href") && link["href"].is_string()
                                   ? link["href"].get<std::string>()
                                   : std::string();
      auto bytes = vizavev::epub::read_resource(*book, href);
      if (!bytes.ok()) std::printf("RESERR %s %s %s\n", file.c_str(), href.c_str(), bytes.error().c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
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
    std::fprintf(stderr, "usage: vireo-inspect [--manifest] [--read-all] FILE...\n");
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
