// vireo-inspect run as a program on a marked package read through the engine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `command` through the shell; standard error goes to `err_file`.
Outcome run(const std::string& command, const fs::path& err_file) {
  Outcome outcome;
  std::FILE* pipe = ::popen((command + " 2>" + err_file.string()).c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.out.append(buffer, n);
  outcome.status = ::pclose(pipe);
  return outcome;
}

std::string slurp(const fs::path& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST(VireoInspectCat, StandardOutputHoldsTheResourceAlone) {
  char pattern[] = "/tmp/vireo-inspect-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  // An item property the engine does not know makes it print a note while it opens.
  const std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored)
      .add("META-INF/container.xml",
           R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
           R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>)"
           R"(</rootfiles></container>)")
      .add("OEBPS/content.opf",
           R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:x</dc:identifier>)"
           R"(<dc:title>T</dc:title><dc:language>en</dc:language></metadata><manifest>)"
           R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml" properties="unknown-thing"/>)"
           R"(<item id="p" href="p.png" media-type="image/png" properties="made-up"/>)"
           R"(</manifest><spine><itemref idref="c"/></spine></package>)")
      .add("OEBPS/c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>c</body></html>")
      .add("OEBPS/p.png", image)
      .add("META-INF/vireodrm.pkgdna", "marker");
  zip.write(dir / "book.epub");

  const std::string env = "VIREO_DAT_DIR=" + (dir / "dat").string() + " ";
  const Outcome cat =
      run(env + VIREO_INSPECT + " --cat " + (dir / "book.epub").string() + " OEBPS/p.png", dir / "err");
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, image);
  // The engine's note went to standard error.
  EXPECT_NE(slurp(dir / "err").find("Property not found: "), std::string::npos) << slurp(dir / "err");

  const Outcome missing =
      run(env + VIREO_INSPECT + " --cat " + (dir / "book.epub").string() + " OEBPS/none.png", dir / "err");
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_FALSE(slurp(dir / "err").empty());
  fs::remove_all(dir);
}

}  // namespace
