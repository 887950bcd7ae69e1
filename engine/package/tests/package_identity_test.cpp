// A package's identifiers in their three forms, and load events.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/startup/initialize_sdk.h"
#include "engine/iri/iri.h"
#include "engine/package/container.h"
#include "engine/package/package.h"
#include "engine/property/property.h"
#include "test_support/package_fixture.h"

namespace {

using vro::testing::ContainerXml;
using vro::testing::Item;
using vro::testing::PackageDocument;

class PackageIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { vro::InitializeSdk(); }

  // Writes a fresh archive per call, named from count_, whose container.xml points at opf_path,
  // and returns its default package. containers_ holds each opened Container until the fixture is
  // destroyed, so it lives as long as the package handed back.
  std::shared_ptr<vro::Package> Open(const std::string& opf, const std::string& opf_path = "OEBPS/content.opf") {
    const auto file = dir_.path() / ("b" + std::to_string(count_++) + ".epub");
    vro::testing::WriteZip(file, {{"META-INF/container.xml", ContainerXml({opf_path})}, {opf_path, opf}});
    auto container = vro::Container::OpenContainer(file.string());
    containers_.push_back(container);
    return container->DefaultPackage();
  }

  // A 3.0 document whose unique-identifier attribute is "uid", with identifier passed as
  // PackageDocument's third argument.
  std::shared_ptr<vro::Package> WithIdentifier(const std::string& identifier) {
    return Open(PackageDocument(Item("c1", "c1.xhtml"), R"(version="3.0" unique-identifier="uid")", identifier));
  }

  // Builds a Property held by the package, obtained through Self() cast to PropertyHolder. Its IRI
  // is "modified" in the dcterms prefix, and adding it to the package makes ModificationDate
  // return date.
  static void SetModified(vro::Package& package, const std::string& date) {
    auto property = std::make_shared<vro::Property>(std::static_pointer_cast<vro::PropertyHolder>(package.Self()));
    property->SetPropertyIdentifier(package.MakePropertyIRI("modified", "dcterms"));
    property->SetValue(date);
    package.AddProperty(property);
  }

  vro::testing::TempDir dir_;
  std::vector<std::shared_ptr<vro::Container>> containers_;
  int count_ = 0;
};

// UniqueID joins identifier and date with '@'. URLSafeUniqueID uses '_' and keeps only the date's
// first ten characters: "2011-01-01T12:00:00Z" gives "2011-01-01".
TEST_F(PackageIdentityTest, IdentifiersWithAndWithoutADate) {
  const auto package = WithIdentifier("urn:x");
  EXPECT_EQ(package->PackageID(), "urn:x");
  EXPECT_EQ(package->ModificationDate(), "");
  EXPECT_EQ(package->UniqueID(), "urn:x");
  EXPECT_EQ(package->URLSafeUniqueID(), "urn:x");

  SetModified(*package, "2011-01-01T12:00:00Z");
  EXPECT_EQ(package->ModificationDate(), "2011-01-01T12:00:00Z");
  EXPECT_EQ(package->UniqueID(), "urn:x@2011-01-01T12:00:00Z");
  EXPECT_EQ(package->URLSafeUniqueID(), "urn:x_2011-01-01");

  // White space around the identifier stays.
  EXPECT_EQ(WithIdentifier(" urn:y ")->PackageID(), " urn:y ");
}

// Worked numbers: 244 identifier bytes, '_' and a ten-byte date make exactly 255, so longer
// identifiers are cut to 244. A four-byte date leaves room for 250. With no date there is no cut,
// and 300 bytes stay. In the multi-byte row the character would occupy bytes 244 and 245, so it
// goes and 243 remain.
TEST_F(PackageIdentityTest, URLSafeUniqueIDStaysWithin255Bytes) {
  const struct {
    std::string identifier;
    std::string date;
    std::string expected;
  } cases[] = {
      {std::string(244, 'a'), "2011-01-01T12:00:00Z", std::string(244, 'a') + "_2011-01-01"},
      {std::string(245, 'a'), "2011-01-01T12:00:00Z", std::string(244, 'a') + "_2011-01-01"},
      {std::string(255, 'a'), "2011-01-01T12:00:00Z", std::string(244, 'a') + "_2011-01-01"},
      {std::string(250, 'a'), "2011", std::string(250, 'a') + "_2011"},
      // A two-byte character across the cut is dropped whole.
      {std::string(243, 'a') + "\xc3\xa9" + "b", "2011-01-01T12:00:00Z", std::string(243, 'a') + "_2011-01-01"},
      {std::string(300, 'a'), "", std::string(300, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.identifier.size()) + " " + c.date);
    const auto package = WithIdentifier(c.identifier);
    if (!c.date.empty()) SetModified(*package, c.date);
    EXPECT_EQ(package->URLSafeUniqueID(), c.expected);
    // Checks the bound on its own, apart from the exact text.
    EXPECT_LE(package->URLSafeUniqueID().size(), c.date.empty() ? 300u : 255u);
  }
}

TEST_F(PackageIdentityTest, LoadEventsReachTheHandler) {
  const auto package = WithIdentifier("book1");
  const vro::IRI inside("http://host/OEBPS/Text/c1.xhtml");
  try {
    package->FireLoadEvent(inside);
    // Reached only when FireLoadEvent returns instead of throwing.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No load event handler installed to load 'http://host/OEBPS/Text/c1.xhtml'");
  }

  std::vector<std::string> loaded;
  package->SetLoadEventHandler([&](const vro::IRI& iri) { loaded.push_back(iri.URIString()); });
  package->FireLoadEvent(inside);
  package->FireLoadEvent(vro::IRI("http://host/images/a.png?size=2#top"));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], "http://host/OEBPS/Text/c1.xhtml");
  EXPECT_EQ(loaded[1], "ombrel://book1/OEBPS/images/a.png?size=2#top");
}

// The same handler added twice is kept twice under its Key. Passing the package's own media table
// back leaves one entry. Moving a table in empties the source.
TEST_F(PackageIdentityTest, HostTables) {
  const auto package = WithIdentifier("urn:x");
  struct Handler : vro::PackageHandler {
    std::string Key() const override { return "k"; }
  };
  const auto handler = std::make_shared<Handler>();
  package->AddHandler(handler);
  package->AddHandler(handler);
  EXPECT_EQ(package->Handlers().at("k").size(), 2u);

  vro::Package::MediaSupportTable table{{"audio/x", std::make_shared<vro::MediaSupportInfo>()}};
  package->SetMediaSupport(table);
  package->SetMediaSupport(package->MediaSupport());
  EXPECT_EQ(package->MediaSupport().size(), 1u);
  package->SetMediaSupport(std::move(table));
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(package->MediaSupport().size(), 1u);
}

}  // namespace
