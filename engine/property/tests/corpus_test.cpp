// The property names of real package documents (meta properties, item and itemref
// properties) resolve through a package holder and its item holders into IRIs whose
// canonical text is the text as written, and rendition terms split as they should.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/package/attribute_scanners.h"
#include "engine/property/property_holder.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xpath_wrangler.h"
#include "test_support/corpus.h"

namespace vro {
namespace {

// Returns the whole entry, or an empty string if the entry is missing, cannot be opened or reads
// short.
std::string ReadEntry(zip_t* zip, const std::string& name) {
  zip_stat_t stat;
  if (zip_stat(zip, name.c_str(), 0, &stat) != 0) return {};
  // The buffer is sized from the stat, so a complete read fills it exactly.
  std::string data(stat.size, '\0');
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  if (file == nullptr) return {};
  const auto read = zip_fread(file, data.data(), data.size());
  zip_fclose(file);
  return read == static_cast<zip_int64_t>(data.size()) ? data : std::string();
}

// The container and the first package document of a publication.
testing::MemoryArchive LoadPackage(const std::filesystem::path& path, std::string& opf_path) {
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  // An unreadable archive gives an empty archive; opf_path then stays empty and the ASSERT in the
  // test fails.
  if (zip == nullptr) return testing::MemoryArchive(entries);
  // container.xml is loaded first because it names the path of the package document.
  entries["META-INF/container.xml"] = ReadEntry(zip, "META-INF/container.xml");
  xml::ParseBudget budget;
  const XPathWrangler ocf(ParseArchiveEntry(testing::MemoryArchive(entries), "META-INF/container.xml", budget),
                          xml::ContainerNamespaces());
  // Only the first rootfile is loaded; any further renditions are ignored.
  const auto rootfiles = ocf.Strings("/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path");
  if (!rootfiles.empty()) {
    opf_path = rootfiles[0];
    entries[opf_path] = ReadEntry(zip, opf_path);
  }
  zip_close(zip);
  return testing::MemoryArchive(entries);
}

TEST(Corpus, PackagePropertyNamesRoundTrip) {
  VIREO_SKIP_WITHOUT_CORPUS();
  int resolved = 0, split = 0, publications = 0;
  const std::filesystem::path corpus = test_support::corpus_samples();
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string opf_path;
    const auto archive = LoadPackage(entry.path(), opf_path);
    ASSERT_FALSE(opf_path.empty());
    xml::ParseBudget budget;
    const XPathWrangler opf(ParseArchiveEntry(archive, opf_path, budget), xml::PackageNamespaces());
    ++publications;

    const auto package = std::make_shared<PropertyHolder>();
    // The item holder takes the package as parent, so names resolve through the chain just as they
    // would for a manifest item.
    const auto item = std::make_shared<PropertyHolder>(package);
    for (const auto& prefix_attribute : opf.Strings("/opf:package/@prefix")) {
      for (const auto& declaration : ScanPrefixDeclarations(prefix_attribute)) {
        package->RegisterPrefixIRIStem(std::string(declaration.prefix), std::string(declaration.iri));
      }
    }
    std::vector<std::string> names = opf.Strings("/opf:package/opf:metadata/opf:meta/@property");
    for (const char* query :
         {"/opf:package/opf:manifest/opf:item/@properties", "/opf:package/opf:spine/opf:itemref/@properties"}) {
      for (const auto& attribute : opf.Strings(query)) {
        std::istringstream words(attribute);
        // The properties attributes are whitespace-separated lists, so each word counts as its own
        // name.
        for (std::string word; words >> word;) names.push_back(word);
      }
    }
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      const auto colon = name.find(':');
      // A name without a colon takes the empty prefix, i.e. the default vocabulary: "nav" gives
      // ("", "nav"), while "dcterms:modified" gives ("dcterms", "modified").
      const std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
      const std::string reference = colon == std::string::npos ? name : name.substr(colon + 1);
      const IRI iri = item->MakePropertyIRI(reference, prefix);
      if (iri.IsEmpty()) {
        // The item registers nothing of its own, so a name that fails through the item must fail
        // at the package as well.
        EXPECT_TRUE(package->MakePropertyIRI(reference, prefix).IsEmpty());
        continue;  // a prefix the package never declared ("schema" in EPUB 3.0)
      }
      ++resolved;
      // The canonical text must read the same in both forms and reparse to an equal IRI.
      EXPECT_EQ(iri.URIString(), iri.IRIString());
      EXPECT_TRUE(IRI(iri.URIString()) == iri);

      const auto property = std::make_shared<Property>(item);
      property->SetPropertyIdentifier(iri);
      const IRI& identifier = property->Identifier();
      EXPECT_TRUE(IRI(identifier.URIString()) == identifier);
      // The identifier differs from the resolved IRI only when SetPropertyIdentifier split a
      // rendition term.
      if (!(identifier == iri)) {
        ++split;
        // Two shapes are accepted: "spread-both" splits into fragment "spread" and value "both",
        // while a package page-spread term keeps the whole term as its value
        // ("#page-spread-left").
        EXPECT_TRUE(iri.URIString().ends_with(identifier.Fragment() + "-" + property->Value()) ||
                    iri.URIString().ends_with("#" + property->Value()));
      }
      item->AddProperty(property);
      // lookInParent is false, so the property must be found in the item's own list.
      EXPECT_TRUE(item->ContainsProperty(identifier, false));
    }
  }
  // Lower bounds on the counts keep the test from passing on an empty or shrunken corpus.
  EXPECT_GT(publications, 30);
  EXPECT_GT(resolved, 400);
  EXPECT_GT(split, 90);  // every page-spread and rendition term of the itemrefs
}

}  // namespace
}  // namespace vro
