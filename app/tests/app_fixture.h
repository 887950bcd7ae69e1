// A headless application wired like the real one for the commands and the "epub" scheme,
// with every folder under a fresh temporary folder, and small book fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/library/book_server.h"
#include "app/library/book_url.h"
#include "app/commands/commands.h"
#include "shell/headless.h"
#include "app/library/library.h"
#include "app/startup/startup.h"
#include "test_support/package_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"

namespace app::testing {

namespace fs = std::filesystem;

// Opens in binary mode with truncation, so an existing file is replaced whole and bytes such as
// NUL or non-UTF-8 sequences are written unchanged.
inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as raw bytes through stream-buffer iterators. A file that cannot be opened
// reads as an empty string.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries of a small EPUB 3: title `title`, author "Ann Author", a PNG cover and two
// chapters (the first at least 1,000 bytes).
inline std::vector<std::pair<std::string, std::string>> fixture_epub_entries(
    std::string_view title = "Fixture Book") {
  // Paragraphs are appended until the text passes 1,200 bytes, before the closing tags, so the
  // chapter always exceeds the 1,000 bytes promised above.
  std::string chapter1 =
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title>"
      "</head><body>";
  while (chapter1.size() < 1200) chapter1 += "<p>The first chapter of the fixture book.</p>";
  chapter1 += "</body></html>";
  // The title is inserted into the package document as is. Callers pass text without XML special
  // characters.
  const std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:identifier id=\"id\">urn:fixture:1</dc:identifier><dc:title>" +
      std::string(title) +
      "</dc:title><dc:creator>Ann Author</dc:creator><dc:language>en</dc:language></metadata><manifest>"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
      "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"cover\" href=\"cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>"
      "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
  const std::string nav =
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
      "<body><nav epub:type=\"toc\"><ol><li><a href=\"ch1.xhtml\">One</a></li><li><a href=\"ch2.xhtml\">Two</a>"
      "</li></ol></nav></body></html>";
  // The mimetype entry comes first, and fixture_epub writes the entries in this order, so it is
  // the archive's first entry.
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", test_support::ContainerXml({"OEBPS/content.opf"})},
      {"OEBPS/content.opf", opf},
      {"OEBPS/nav.xhtml", nav},
      {"OEBPS/ch1.xhtml", chapter1},
      {"OEBPS/ch2.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Two</p></body></html>"},
      {"OEBPS/cover.png", std::string("\x89PNG\r\n\x1a\n", 8) + "cover-pixels"},
  };
}

// The EPUB file of those entries, with `extra` entries after them.
inline std::string fixture_epub(std::string_view title = "Fixture Book",
                                const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  test_support::ZipWriter zip;
  for (const auto& [name, data] : fixture_epub_entries(title)) {
    // Only the mimetype entry is stored uncompressed, and every other fixture entry is deflated,
    // so the mimetype can be read without inflating.
    zip.add(name, data, name == "mimetype" ? test_support::ZipWriter::kStored : test_support::ZipWriter::kDeflate);
  }
  // Extra entries take the writer's default method and follow the fixture's own entries, so they
  // never take the mimetype's first place.
  for (const auto& [name, data] : extra) zip.add(name, data);
  return zip.bytes();
}

// A minimal plain PDF of `size` bytes (padding in a comment), enough for the detector.
inline std::string fixture_pdf(size_t size = 4096) {
  // The header is 10 bytes. Padding letters fill the comment until six bytes short of `size`, and
  // the six-byte trailer then brings it to exactly `size`: 4096 gives 4090 bytes plus the trailer.
  // A `size` below 16 still yields the 16-byte header and trailer.
  std::string pdf = "%PDF-1.4\n%";
  while (pdf.size() + 6 < size) pdf.push_back(static_cast<char>('a' + pdf.size() % 26));
  pdf += "\n%%EOF";
  return pdf;
}

// The application with its commands and the "epub" scheme, on the headless shell.
class AppTest : public ::testing::Test {
 protected:
  // A fatal assertion here returns from SetUp early, and the test body is then skipped, so no test
  // runs against a half-built application.
  void SetUp() override {
    shell::Builder builder;
    ASSERT_TRUE(builder.plugin(shell::plugins::dialog()).ok());
    ASSERT_TRUE(manage_app_states(builder).ok());
    builder.scheme("epub", serve_book_request);
    builder.dispatcher(invoke_handler);
    shell::Context ctx;
    // The third field is the identifier that tests rebuild as the data folder under the root, as
    // the annotations test does for its place file.
    ctx.info = {"vireoviewer", "0.1.0", "app.vireoviewer"};
    ctx.grant.window = "main";
    auto started = shell::Headless::start(builder, std::move(ctx), root_.path());
    ASSERT_TRUE(started.ok()) << started.error();
    app_ = std::move(started).value();
    // The books folder is resolved from the started application's paths, so it lies under the
    // temporary root and each test's books stay there.
    auto books = books_dir(app_->paths());
    ASSERT_TRUE(books.ok()) << books.error();
    books_ = books.value();
  }
  // Shuts the application down explicitly before the temporary folder member removes the files it
  // may still hold.
  void TearDown() override { app_.reset(); }

  // Returns the open-book slot of the managed state. Readers of its book take its mutex first, as
  // the manifest test does.
  OpenBook& slot() { return app_state(*app_).open_book; }

  // GET (or another method) on "epub://localhost/<token>/<route>".
  shell::SchemeResponse fetch(const std::string& route, std::vector<shell::Header> headers = {},
                              std::string method = "GET") {
    // The route is appended to the base URL unchanged, so escapes, queries and fragments reach the
    // server for it to resolve.
    shell::SchemeRequest r;
    r.method = std::move(method);
    r.uri = book_base_url() + route;
    r.headers = std::move(headers);
    return app_->request(std::move(r));
  }

  // Declared before app_, so it is built first and destroyed last, and the application never
  // outlives its folders.
  test_support::TempDir root_;
  fs::path books_;
  std::unique_ptr<shell::Headless> app_;
};

// Returns the first header whose name matches exactly, or nullopt. The match is case-sensitive, so
// tests use the spelling the server sends.
inline std::optional<std::string> header(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return std::nullopt;
}

// Keeps the order sent and any duplicates, so a comparison checks both which headers came and in
// what order.
inline std::vector<std::string> header_names(const shell::SchemeResponse& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.name);
  return out;
}

}  // namespace app::testing
