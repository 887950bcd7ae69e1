// The package documents of every real publication parse and answer the parsers' queries.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>

#include "engine/xml/namespaces.h"
#include "engine/xml/tests/memory_archive.h"
#include "test_support/corpus.h"

namespace vro::xml {
namespace {

using vro::testing::MemoryArchive;

// The publication's XML entries, read with libzip.
MemoryArchive LoadXmlEntries(const std::filesystem::path& path) {
  // Entries are keyed by their path in the zip, which is what ParseArchiveEntry is given below.
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  // An archive libzip cannot open becomes an empty one, so the container lookup below finds no
  // entry and fails the test.
  if (zip == nullptr) return MemoryArchive(entries);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    // Only .xml and .opf entries are copied; anything else is absent from the archive.
    if (!name.ends_with(".xml") && !name.ends_with(".opf")) continue;
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // Sized from the entry's uncompressed size as libzip reports it.
    std::string data(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    entries[name] = std::move(data);
  }
  zip_close(zip);
  return MemoryArchive(entries);
}

TEST(Corpus, PackageDocumentsParseAndAnswerQueries) {
  // Without a corpus the test is skipped rather than failed.
  VIREO_SKIP_WITHOUT_CORPUS();
  int publications = 0;
  int encrypted_resources = 0;
  const std::filesystem::path corpus = test_support::corpus_samples();
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Names the publication's file in every failure below.
    SCOPED_TRACE(entry.path().filename().string());
    const MemoryArchive archive = LoadXmlEntries(entry.path());
    // One budget per publication: its container, package document and encryption document all
    // spend the same account.
    ParseBudget budget;
    auto container = ParseArchiveEntry(archive, "META-INF/container.xml", budget);
    ASSERT_TRUE(container);
    const XPathWrangler ocf(container, ContainerNamespaces());
    EXPECT_EQ(ocf.Strings("/ocf:container/@version"), std::vector<std::string>{"1.0"});
    // Only the first rootfile's package document is parsed.
    const auto rootfiles = ocf.Strings("/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path");
    ASSERT_FALSE(rootfiles.empty());

    const XPathWrangler opf(ParseArchiveEntry(archive, rootfiles[0], budget), PackageNamespaces());
    EXPECT_FALSE(opf.Strings("/opf:package/opf:metadata/dc:title").empty());
    EXPECT_FALSE(opf.Nodes("/opf:package/opf:manifest/opf:item").empty());
    EXPECT_FALSE(opf.Strings("/opf:package/opf:spine/opf:itemref/@idref").empty());

    if (archive.ContainsItem("META-INF/encryption.xml")) {
      const XPathWrangler enc(ParseArchiveEntry(archive, "META-INF/encryption.xml", budget), EncryptionNamespaces());
      // Each EncryptedData element is queried on its own, with the element as the context node for
      // relative paths.
      for (const auto& data : enc.Nodes("/ocf:encryption/enc:EncryptedData")) {
        const XPathWrangler one(data->Document(), EncryptedDataNamespaces());
        // Every encrypted resource must name exactly one cipher reference and one algorithm.
        EXPECT_EQ(one.Strings("enc:CipherData/enc:CipherReference/@URI", data).size(), 1u);
        EXPECT_EQ(one.Strings("enc:EncryptionMethod/@Algorithm", data).size(), 1u);
        ++encrypted_resources;
      }
    }
    ++publications;
  }
  // Demanding more than 30 publications and at least one encrypted resource keeps a missing or
  // shrunk corpus from passing empty.
  EXPECT_GT(publications, 30);
  EXPECT_GT(encrypted_resources, 0);  // the obfuscated-font samples
}

}  // namespace
}  // namespace vro::xml
