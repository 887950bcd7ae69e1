// Every sample book opens through the package engine, and every manifest item reads
// through its package's filter chain with the bytes the reading core reads for it: the
// two readers of one package agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vizavev/codec/encryption.h"  // the core's internal reader of encryption.xml
#include "engine/startup/initialize_sdk.h"
#include "engine/package/container.h"
#include "engine/package/encryption_info.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "test_support/corpus.h"
#include "test_support/package_fixture.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"

namespace {

TEST(Corpus, EveryItemOfEverySampleReadsAsTheReadingCoreReadsIt) {
  VIREO_SKIP_WITHOUT_CORPUS();
  vro::InitializeSdk();
  const auto books = test_support::corpus_sample_names();
  ASSERT_FALSE(books.empty());
  for (const auto& name : books) {
    const std::string path = (test_support::corpus_samples() / name).string();
    SCOPED_TRACE(path);
    const auto container = vro::Container::OpenContainer(path);
    ASSERT_TRUE(container);
    const auto package = container->DefaultPackage();
    ASSERT_TRUE(package);
    ASSERT_FALSE(package->Manifest().empty());
    auto book = vizavev::formats::open_any(path);
    ASSERT_TRUE(book.ok()) << book.error();
    size_t compared = 0;
    for (const auto& [id, item] : package->Manifest()) {
      SCOPED_TRACE(item->Href());
      const auto engine = vro::testing::ReadThroughChain(*package, item);
      const auto core = vizavev::publication::read_resource(*book, item->AbsolutePath());
      ASSERT_EQ(engine.has_value(), core.ok()) << (core.ok() ? "" : core.error());
      if (!engine) continue;
      ASSERT_EQ(*engine, *core);
      ++compared;
    }
    EXPECT_GT(compared, 0u);
  }
}

// The reading core reads encryption.xml for the lengths it checks engine reads against
// (keys percent-decoded, the later entry winning, "+123" accepted); the engine keeps the
// keys as written, the first entry and digits only. On a document both read alike, the
// lengths agree.
TEST(Corpus, DeclaredLengthsAgreeWithTheReadingCoreOnACommonDocument) {
  vro::InitializeSdk();
  using namespace vro::testing;
  const std::string encryption =
      EncryptionXml(EncryptedData("OEBPS/fonts/a.otf", "http://www.idpf.org/2008/embedding",
                                  R"(Method="8" OriginalLength="123456")") +
                    EncryptedData("OEBPS/c1.xhtml", "urn:x-test", R"(Method="0" OriginalLength="42")"));
  TempDir dir;
  const auto file = dir.path() / "book.epub";
  WriteZip(file, {{"META-INF/container.xml", ContainerXml({"OEBPS/content.opf"})},
                  {"META-INF/encryption.xml", encryption},
                  {"OEBPS/content.opf",
                   PackageDocument(Item("c1", "c1.xhtml") + Item("font", "fonts/a.otf", "font/otf"))}});
  const auto container = vro::Container::OpenContainer(file.string());
  ASSERT_TRUE(container && container->DefaultPackage());
  const auto core = vizavev::codec::declared_lengths(encryption);
  ASSERT_EQ(core.size(), 2u);
  for (const auto& [id, item] : container->DefaultPackage()->Manifest()) {
    const auto record = item->GetEncryptionInfo();
    ASSERT_TRUE(record) << id;
    ASSERT_TRUE(record->IsParsed());
    EXPECT_EQ(record->OriginalLength(), std::to_string(core.at(item->AbsolutePath()))) << id;
  }
}

}  // namespace
