// The shared vocabularies: Dublin Core types and their IRIs, and the rendition terms
// that a property identifier splits into a name and a value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/property/dc_type.h"
#include "engine/property/property.h"
#include "engine/property/property_holder.h"
#include "engine/property/vocabularies.h"

namespace vro {
namespace {

// Held as strings so the cases can concatenate terms onto them.
const std::string kDC = DCElementsIRI;
const std::string kRendition = RenditionVocabularyIRI;
const std::string kPackage = PackageVocabularyIRI;

TEST(DCType, ElementIRIs) {
  EXPECT_EQ(IRIForDCType(DCType::Title).URIString(), kDC + "title");
  EXPECT_EQ(IRIForDCType(DCType::Type).URIString(), kDC + "type");
  // 16 lies past Type and names no element, so, like Unset and Meta, it gives an empty IRI.
  for (auto type : {DCType::Unset, DCType::Meta, static_cast<DCType>(16)}) {
    EXPECT_TRUE(IRIForDCType(type).IsEmpty()) << static_cast<int>(type);
  }
}

TEST(DCType, FromTheFragmentOfAnIRI) {
  const struct {
    IRI identifier;
    DCType type;
  } cases[] = {
      {IRI(), DCType::Unset},
      {IRI("title"), DCType::Unset},  // no scheme: an empty IRI
      {IRI(kDC + "#title"), DCType::Title},
      {IRI("http://h/x#identifier"), DCType::Identifier},
      {IRI("http://h/x#subject"), DCType::Subject},
      {IRI("http://h/x#meta"), DCType::Meta},
      {IRI("http://h/x#Title"), DCType::Meta},
      {IRI("http://h/x#"), DCType::Meta},
      // Element IRIs carry no fragment, so they do not give their type back.
      {IRIForDCType(DCType::Title), DCType::Meta},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DCTypeFromIRI(c.identifier), c.type) << c.identifier.IRIString();
  }
}

TEST(Vocabularies, ReservedPrefixes) {
  const auto& prefixes = ReservedPrefixes();
  // There are six reserved prefixes and rendition is not one of them, which is why holders in
  // these tests register it themselves.
  EXPECT_EQ(prefixes.size(), 6u);
  EXPECT_EQ(prefixes.at(""), kPackage);
  EXPECT_EQ(prefixes.at("dcterms"), "http://purl.org/dc/terms/");
  EXPECT_FALSE(prefixes.contains("rendition"));
  // Stems are canonical URL texts, so IRIs made from them compare as written.
  for (const auto& [prefix, stem] : prefixes) EXPECT_EQ(IRI(stem).URIString(), stem) << prefix;
}

TEST(Vocabularies, RenditionTermsSplitIntoNameAndValue) {
  const struct {
    std::string vocabulary, term, name, value;
  } rows[] = {
      {kRendition, "orientation-landscape", "orientation", "landscape"},
      {kRendition, "orientation-portrait", "orientation", "portrait"},
      {kRendition, "orientation-auto", "orientation", "auto"},
      {kRendition, "layout-reflowable", "layout", "reflowable"},
      {kRendition, "layout-pre-paginated", "layout", "pre-paginated"},
      {kRendition, "spread-none", "spread", "none"},
      {kRendition, "spread-landscape", "spread", "landscape"},
      {kRendition, "spread-portrait", "spread", "portrait"},
      {kRendition, "spread-both", "spread", "both"},
      {kRendition, "spread-auto", "spread", "auto"},
      {kRendition, "flow-auto", "flow", "auto"},
      {kRendition, "flow-paginated", "flow", "paginated"},
      {kRendition, "flow-scrolled-doc", "flow", "scrolled-doc"},
      {kRendition, "flow-scrolled-continuous", "flow", "scrolled-continuous"},
      {kPackage, "page-spread-left", "page-spread", "page-spread-left"},
      {kPackage, "page-spread-right", "page-spread", "page-spread-right"},
      {kRendition, "page-spread-center", "page-spread", "page-spread-center"},
  };
  // The size check makes the rows below cover the whole table.
  ASSERT_EQ(RenditionValues().size(), std::size(rows));
  const auto holder = std::make_shared<PropertyHolder>();
  for (const auto& row : rows) {
    const std::string term = row.vocabulary + row.term;
    // The terms as a package writes them are already canonical.
    EXPECT_EQ(IRI(term).URIString(), term);
    const auto property = std::make_shared<Property>(holder);
    // A value set beforehand shows that a split replaces it.
    property->SetValue("before");
    property->SetPropertyIdentifier(IRI(term));
    EXPECT_EQ(property->Identifier().URIString(), row.vocabulary + row.name) << term;
    EXPECT_EQ(property->Value(), row.value) << term;
    // Fragments such as "spread-both" name no Dublin Core element, so each term's type is Meta.
    EXPECT_EQ(property->Type(), DCType::Meta) << term;
  }
}

TEST(Vocabularies, OtherIdentifiersKeepTheirValue) {
  const auto holder = std::make_shared<PropertyHolder>();
  const struct {
    IRI identifier;
    DCType type;
  } cases[] = {
      {IRI(kRendition + "layout"), DCType::Meta},
      {IRI(kPackage + "page-spread-centre"), DCType::Meta},
      {IRI(kRendition + "title"), DCType::Title},
      {IRI(), DCType::Unset},
  };
  for (const auto& c : cases) {
    const auto property = std::make_shared<Property>(holder);
    property->SetValue("kept");
    // The value was set first, and must survive identifiers that do not split.
    property->SetPropertyIdentifier(c.identifier);
    EXPECT_EQ(property->Value(), "kept");
    EXPECT_EQ(property->Type(), c.type);
    // The identifier is compared by text, to show it stays exactly as given.
    EXPECT_EQ(property->Identifier().IRIString(), c.identifier.IRIString());
  }
}

}  // namespace
}  // namespace vro
