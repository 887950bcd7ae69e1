// A marked book whose cover is a decompression bomb, opened through the real package
// engine: the cover read is refused, so no cover sidecar is written beside the book.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/tests/app_fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class EngineBomb : public testing::AppTest {};

TEST_F(EngineBomb, ACoverBombWritesNoSidecar) {
  setenv("VIREO_DAT_DIR", (root_.path() / "dat").c_str(), 1);
  test_support::ZipWriter zip;
  for (const auto& [name, data] : testing::fixture_epub_entries("Bomb Cover")) {
    if (name == "OEBPS/cover.png") {
      zip.add_zeros(name, uint64_t{512} << 20);
    } else {
      zip.add(name, data, name == "mimetype" ? test_support::ZipWriter::kStored : test_support::ZipWriter::kDeflate);
    }
  }
  zip.add("META-INF/vireodrm.pkgdna", "marker");
  zip.write(books_ / "bomb.epub");

  ASSERT_TRUE(app_->invoke("library_open", {{"file", "bomb.epub"}}).ok());
  EXPECT_FALSE(fs::exists(books_ / "bomb.epub.cover"));
  EXPECT_TRUE(fs::exists(books_ / "bomb.epub.meta.json"));
  EXPECT_NE(fetch("OEBPS/cover.png").body.find("entry expands too far"), std::string::npos);
}

}  // namespace
}  // namespace app
