// Property holders: prefixes through the parent chain, the property list and its
// errors, lookups up the chain, and handing properties over between holders.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/property/property_holder.h"
#include "engine/property/vocabularies.h"

namespace vro {
namespace {

// Held as std::string so the cases can build terms with +.
const std::string kRendition = RenditionVocabularyIRI;

// A package's holder and one manifest item's holder below it.
struct Holders {
  std::shared_ptr<PropertyHolder> package = std::make_shared<PropertyHolder>();
  // Members initialize in declaration order, so package already exists when item is built with it
  // as parent.
  std::shared_ptr<PropertyHolder> item = std::make_shared<PropertyHolder>(package);

  std::shared_ptr<Property> Add(const std::shared_ptr<PropertyHolder>& holder, const std::string& identifier,
                                const std::string& value = "") {
    auto property = std::make_shared<Property>(holder);
    // The identifier is set before the value, so a split rendition term's value is replaced by
    // value, which is "" by default.
    property->SetPropertyIdentifier(IRI(identifier));
    property->SetValue(value);
    holder->AddProperty(property);
    return property;
  }
};

// Keeps list order, so the comparisons below check the order of the results as well as their
// content.
std::vector<std::string> Values(const PropertyHolder::PropertyList& list) {
  std::vector<std::string> values;
  for (const auto& property : list) values.push_back(property->Value());
  return values;
}

TEST(PropertyHolder, ResolvesPrefixesThroughItsParents) {
  const std::string package = PackageVocabularyIRI;
  Holders h;
  // rendition is not a reserved prefix, so it is registered explicitly.
  h.package->RegisterPrefixIRIStem("rendition", kRendition);
  h.package->RegisterPrefixIRIStem("foo", "http://foo.example/v#");
  h.package->RegisterPrefixIRIStem("foo", "http://other.example/");      // first one wins
  // dcterms is reserved, so this stem is ignored.
  h.package->RegisterPrefixIRIStem("dcterms", "http://other.example/");  // reserved
  h.item->RegisterPrefixIRIStem("own", "http://own.example/");
  const struct {
    std::string reference, prefix, item, package;
  } cases[] = {
      {"title", "dcterms", "http://purl.org/dc/terms/title", "http://purl.org/dc/terms/title"},
      {"nav", "", package + "nav", package + "nav"},
      {"layout", "rendition", kRendition + "layout", kRendition + "layout"},
      {"x", "foo", "http://foo.example/v#x", "http://foo.example/v#x"},
      // The stem and the reference are joined as they are.
      {"", "foo", "http://foo.example/v#", "http://foo.example/v#"},
      {"a", "own", "http://own.example/a", ""},
      {"x", "unknown", "", ""},
      {"x", "DCTERMS", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.item->MakePropertyIRI(c.reference, c.prefix).URIString(), c.item) << c.prefix;
    EXPECT_EQ(h.package->MakePropertyIRI(c.reference, c.prefix).URIString(), c.package) << c.prefix;
  }
  h.package.reset();
  // Without its parent the item loses the package's prefixes but keeps the reserved table, since
  // each holder carries its own flag.
  EXPECT_TRUE(h.item->MakePropertyIRI("layout", "rendition").IsEmpty());
  EXPECT_EQ(h.item->MakePropertyIRI("title", "dcterms").URIString(), "http://purl.org/dc/terms/title");
}

TEST(PropertyHolder, LooksInTheParentWhenAsked) {
  Holders h;
  h.package->RegisterPrefixIRIStem("rendition", kRendition);
  h.Add(h.package, kRendition + "layout", "package");
  h.Add(h.item, kRendition + "layout", "item");
  h.Add(h.item, kRendition + "flow", "item flow");
  const IRI layout(kRendition + "layout");
  const IRI spread(kRendition + "spread");

  // The item's match comes before the package's.
  EXPECT_EQ(Values(h.item->PropertiesMatching(layout)), (std::vector<std::string>{"item", "package"}));
  EXPECT_EQ(Values(h.item->PropertiesMatching(layout, false)), (std::vector<std::string>{"item"}));
  // An empty IRI finds nothing, even through the parent.
  EXPECT_TRUE(h.item->PropertiesMatching(IRI()).empty());

  // The name resolves through the package's prefix and removes only the item's "layout"; the
  // package's copy remains visible to lookups that go up the chain.
  h.item->RemoveProperty("layout", "rendition");
  EXPECT_TRUE(h.item->ContainsProperty("layout", "rendition"));
  EXPECT_FALSE(h.item->ContainsProperty("layout", "rendition", false));
  EXPECT_TRUE(h.item->ContainsProperty(layout));
  EXPECT_FALSE(h.item->ContainsProperty(layout, false));
  EXPECT_FALSE(h.item->ContainsProperty(spread));
  // An unknown prefix gives false without searching any list.
  EXPECT_FALSE(h.item->ContainsProperty("layout", "unknown"));
  EXPECT_FALSE(h.package->ContainsProperty(IRI(kRendition + "flow")));  // never downwards

  // Types look for their element IRI; Unset for properties without identifier.
  h.Add(h.package, std::string(DCElementsIRI) + "title");
  EXPECT_TRUE(h.item->ContainsProperty(DCType::Title));
  EXPECT_FALSE(h.item->ContainsProperty(DCType::Title, false));
  // Unset looks for an empty identifier, and no property has one yet.
  EXPECT_FALSE(h.item->ContainsProperty(DCType::Unset));
  // A property whose identifier was never set has an empty one, which Unset now finds.
  h.item->AddProperty(std::make_shared<Property>(h.item));
  EXPECT_TRUE(h.item->ContainsProperty(DCType::Unset, false));

  // Extension records match too, after the identifiers of the same holder.
  const auto extended = h.Add(h.item, "http://h/other", "extended");
  extended->Extensions().push_back(std::make_shared<PropertyExtensionRecord>(spread));
  EXPECT_TRUE(extended->HasExtensionWithIdentifier(spread));
  // The property is found through its extension record even though its own identifier is
  // unrelated.
  EXPECT_EQ(Values(h.item->PropertiesMatching(spread)), (std::vector<std::string>{"extended"}));

  h.package.reset();
  // Once the package is gone, the title it held can no longer be reached.
  EXPECT_FALSE(h.item->ContainsProperty(DCType::Title));
}

TEST(PropertyHolder, RemovesAndErasesByPosition) {
  Holders h;
  h.Add(h.package, "http://h/a", "a1");
  h.Add(h.package, "http://h/b", "b");
  // A duplicate identifier with a different value, so the removal below shows which one goes.
  h.Add(h.package, "http://h/a", "a2");
  auto& list = *h.package;

  list.RemoveProperty(IRI("http://h/x"));
  EXPECT_EQ(list.PropertyCount(), 3u);
  // Removes a1, the first match; a2 moves to index 1.
  list.RemoveProperty(IRI("http://h/a"));
  EXPECT_EQ(list.PropertyAtIndex(0)->Value(), "b");
  EXPECT_EQ(list.PropertyAtIndex(1)->Value(), "a2");

  EXPECT_THROW(list.PropertyAtIndex(2), std::out_of_range);
  try {
    // A try block rather than EXPECT_THROW, so the exception text can be checked too.
    list.ErasePropertyAt(2);
    FAIL() << "erased past the end";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "ErasePropertyAt: Index out of range");
  }
  EXPECT_EQ(list.PropertyCount(), 2u);
  list.ErasePropertyAt(1);
  EXPECT_EQ(list.PropertyAtIndex(0)->Value(), "b");
  list.ErasePropertyAt(0);
  // The list is empty now, so index 0 is already out of range.
  EXPECT_THROW(list.ErasePropertyAt(0), std::out_of_range);
}

TEST(PropertyHolder, RefusesPropertiesItCannotOwn) {
  Holders h;
  const auto shared = std::make_shared<Property>(h.package);
  // The object is already owned by a shared pointer, so adopting it a second time would free it
  // twice.
  EXPECT_THROW(h.package->AddProperty(shared.get()), std::logic_error);
  EXPECT_THROW(h.package->AddProperty(static_cast<Property*>(nullptr)), std::invalid_argument);
  EXPECT_THROW(h.package->AddProperty(std::shared_ptr<Property>()), std::invalid_argument);
  EXPECT_EQ(h.package->PropertyCount(), 0u);

  // A fresh object is taken over; afterwards it hands out shared pointers to itself.
  auto* raw = new Property(h.package);
  h.package->AddProperty(raw);
  EXPECT_EQ(h.package->PropertyAtIndex(0).get(), raw);
  // Adoption through shared_ptr's constructor links Self() to the holder's pointer.
  EXPECT_EQ(raw->Self().get(), raw);
}

TEST(PropertyHolder, AppendsPropertiesUnderANewOwner) {
  Holders h;
  // An unrelated holder with no parent.
  const auto other = std::make_shared<PropertyHolder>();
  h.Add(other, "http://h/a", "a");
  h.Add(other, "http://h/b", "b");
  h.Add(h.item, "http://h/c", "c");

  // The item's list is now c, a, b.
  h.item->AppendProperties(*other, h.item);
  EXPECT_EQ(Values(h.item->PropertiesMatching(IRI("http://h/a"))), (std::vector<std::string>{"a"}));
  // The other holder lists the same objects, and now sees the item as their owner.
  EXPECT_EQ(other->PropertyAtIndex(0)->Owner(), h.item);  // the same objects
  EXPECT_EQ(other->PropertyCount(), 2u);

  // Appending a holder to itself doubles its list.
  h.item->AppendProperties(*h.item, h.item);
  // Three properties appended to themselves give six.
  EXPECT_EQ(h.item->PropertyCount(), 6u);

  // The moved overload empties other and leaves the package with a and b.
  h.package->AppendProperties(std::move(*other), h.package);
  EXPECT_EQ(h.package->PropertyCount(), 2u);
  EXPECT_EQ(h.package->PropertyAtIndex(1)->Owner(), h.package);
  // The source is left empty, and lookups on it still work.
  EXPECT_EQ(other->PropertyCount(), 0u);
  EXPECT_FALSE(other->ContainsProperty(IRI("http://h/a")));
  EXPECT_TRUE(other->PropertiesMatching(IRI("http://h/a")).empty());

  // Moving a holder into itself takes the list, re-adds it and changes only the owner, so the
  // count stays 2.
  h.package->AppendProperties(std::move(*h.package), h.item);
  EXPECT_EQ(h.package->PropertyCount(), 2u);
  EXPECT_EQ(h.package->PropertyAtIndex(0)->Owner(), h.item);
}

TEST(PropertyHolder, Assignment) {
  Holders h;
  h.package->RegisterPrefixIRIStem("foo", "http://foo.example/");
  h.item->RegisterPrefixIRIStem("bar", "http://bar.example/");
  const auto property = h.Add(h.item, "http://h/a", "a");

  const auto copy = std::make_shared<PropertyHolder>();
  *copy = *h.item;
  EXPECT_EQ(copy->PropertyAtIndex(0), property);
  EXPECT_EQ(property->Owner(), h.item);
  EXPECT_EQ(copy->MakePropertyIRI("x", "foo").URIString(), "http://foo.example/x");  // parent
  EXPECT_EQ(copy->MakePropertyIRI("x", "bar").URIString(), "http://bar.example/x");
  *copy = *copy;
  EXPECT_EQ(copy->PropertyCount(), 1u);

  const auto moved = std::make_shared<PropertyHolder>();
  *moved = std::move(*h.item);
  EXPECT_EQ(moved->PropertyAtIndex(0), property);
  EXPECT_EQ(moved->MakePropertyIRI("x", "foo").URIString(), "http://foo.example/x");
  // The source has lost even the reserved prefixes, and its parent.
  EXPECT_EQ(h.item->PropertyCount(), 0u);
  for (const char* prefix : {"dcterms", "", "foo", "bar"}) {
    // The source has no parent, no prefixes and its reserved flag cleared, so even "" and
    // "dcterms" fail.
    EXPECT_TRUE(h.item->MakePropertyIRI("x", prefix).IsEmpty()) << prefix;
  }
  *moved = std::move(*moved);
  EXPECT_EQ(moved->PropertyCount(), 1u);
}

}  // namespace
}  // namespace vro
