// vireo-inspect FILE...: opens each publication the way the application does and prints
// one line per file, "OK <file> <reading-order count> <positions total>" or
// "ERR <file> <error text>". --manifest also prints the manifest JSON; --read-all reads
// every "readingOrder" and "resources" href and prints "RESERR <file> <href> <error text>"
// for each failure. Exits 0 once every file has been tried, whatever the books gave; 1
// when the tool itself failed on one ("ERR <file> vireo-inspect failed: <what>", "out of
// memory" say), after trying the others.
// vireo-inspect --cat FILE HREF writes the bytes of one resource, read as the page would
// get them (through the engine for a marked package), and nothing else to standard
// output; on failure it writes the error text to standard error and exits 1.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "vizavev/publication/manifest.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "base/json.h"

namespace {

struct Options {
  bool manifest = false;
  bool read_all = false;
  std::vector<std::string> files;
};

// The "href" string among an element's `members`; empty when it has none.
std::string href_of(const std::vector<base::JsonMember>* members) {
  if (members == nullptr) return {};
  for (const base::JsonMember& member : *members) {
    if (member.key != "href") continue;
    auto value = base::parse_json_strict(member.value);
    if (value.ok() && value->is_string()) return value->get<std::string>();
  }
  return {};
}

void inspect(const std::string& file, const Options& options) {
  auto book = vizavev::formats::open_any(file);
  if (!book.ok()) {
    std::printf("ERR %s %s\n", file.c_str(), book.error().c_str());
    return;
  }
  // One pass over the manifest text, element by element of its top-level arrays, with no
  // tree of it (a book of a million items would need gigabytes for one): it counts the
  // reading order and, with --read-all, reads each link; the failures are printed after
  // the count. The manifest's members come in key order: "readingOrder" before "resources".
  // It is read with the bounds of a manifest written by the core, not of a book's: its
  // table of contents nests as deep as the book's navigation, and a packaged publication's
  // manifest holds the "links" member the core added to the book's.
  std::size_t reading_order = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // href, error text
  const auto watch = [&](std::string_view key, std::size_t, const auto* members) {
    if (key == "readingOrder") ++reading_order;
    if (!options.read_all || (key != "readingOrder" && key != "resources")) return;
    std::string href = href_of(members);
    auto bytes = vizavev::publication::read_resource(*book, href);
    if (!bytes.ok()) failures.emplace_back(std::move(href), bytes.error());
  };
  auto read = base::rewrite_json_strict(book->manifest, watch, vizavev::publication::kMaxManifestDepth,
                                        vizavev::publication::kMaxManifestMembers);
  if (!read.ok()) {
    std::printf("ERR %s manifest: %s\n", file.c_str(), read.error().c_str());
    return;
  }
  std::printf("OK %s %zu %s\n", file.c_str(), reading_order, std::to_string(book->positions.total()).c_str());
  if (options.manifest) std::printf("%s\n", book->manifest.c_str());
  for (const auto& [href, error] : failures) {
    std::printf("RESERR %s %s %s\n", file.c_str(), href.c_str(), error.c_str());
  }
}

// Writes all of `bytes` to the descriptor; false when it cannot.
bool write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int cat(const std::string& file, const std::string& href) {
  // Standard output carries the resource's bytes alone: the engine prints notes of its
  // own there ("Property not found: ..."), which go to standard error instead.
  std::fflush(stdout);
  const int out = ::dup(STDOUT_FILENO);
  if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "cannot set standard output aside: %s\n", std::strerror(errno));
    return 1;
  }
  auto book = vizavev::formats::open_any(file);
  if (!book.ok()) {
    std::fprintf(stderr, "%s\n", book.error().c_str());
    return 1;
  }
  auto bytes = vizavev::publication::read_resource(*book, href);
  std::fflush(stdout);
  if (!bytes.ok()) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  if (!write_all(out, *bytes)) {
    std::fprintf(stderr, "cannot write the resource: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// What an exception that reached the tool says; "std::bad_alloc" alone tells a reader little.
std::string failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

}  // namespace

int main(int argc, char** argv) try {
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
  int status = 0;
  for (const auto& file : options.files) {
    // The book's memory is given back as the exception leaves, so the next file gets its
    // chance.
    try {
      inspect(file, options);
    } catch (const std::exception& e) {
      std::printf("ERR %s vireo-inspect failed: %s\n", file.c_str(), failure_text(e).c_str());
      status = 1;
    }
    std::fflush(stdout);
  }
  return status;
} catch (const std::exception& e) {
  std::fprintf(stderr, "vireo-inspect failed: %s\n", failure_text(e).c_str());
  return 1;
}
