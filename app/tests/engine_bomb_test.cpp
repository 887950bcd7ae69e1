// Hostile marked books opened through the real package engine: a cover that is a
// decompression bomb is refused, so no cover sidecar is written beside the book; a book
// whose encryption.xml cannot be read is refused whole, from the library and by path.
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

TEST_F(EngineBomb, ABookWhoseEncryptionDocumentCannotBeReadIsRefused) {
  setenv("VIREO_DAT_DIR", (root_.path() / "dat").c_str(), 1);
  const std::string records =
      test_support::EncryptionXml(test_support::EncryptedData("OEBPS/ch2.xhtml", "http://www.idpf.org/2008/embedding",
                                                              test_support::Deflated("70")));
  testing::write_file(books_ / "cut.epub",
                      testing::fixture_epub("Cut Short",
                                            {{"META-INF/encryption.xml", records.substr(0, records.rfind("</"))},
                                             {"META-INF/vireodrm.pkgdna", "marker"}}));
  const std::string refusal = "암호화 문서를 읽을 수 없습니다: 'META-INF/encryption.xml' (";
  auto from_library = app_->invoke("library_open", {{"file", "cut.epub"}});
  ASSERT_FALSE(from_library.ok());
  EXPECT_TRUE(from_library.error().starts_with(refusal)) << from_library.error();
  auto by_path = app_->invoke("open_epub", {{"path", (books_ / "cut.epub").native()}});
  ASSERT_FALSE(by_path.ok());
  EXPECT_TRUE(by_path.error().starts_with(refusal)) << by_path.error();
  EXPECT_EQ(slot().book, nullptr);
  EXPECT_FALSE(fs::exists(books_ / "cut.epub.meta.json"));
}

}  // namespace
}  // namespace app
