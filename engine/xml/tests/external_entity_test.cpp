// Its own program: the entity loader it checks is process-wide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <fstream>
#include <string>

#include "engine/xml/parser_init.h"
#include "engine/xml/tests/memory_archive.h"
#include "test_support/temp_dir.h"

namespace vro::xml {
namespace {

using vro::testing::ParseXml;

// Everything the tree holds, as the parser left it.
std::string Dump(const std::shared_ptr<Document>& doc) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc->xmlDocument(), &text, &size);
  std::string dump(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return dump;
}

class ExternalEntities : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(secret_) << "LOCAL-FILE-CONTENT";
    std::ofstream(dtd_) << "<!ATTLIST a leaked CDATA \"LOCAL-FILE-CONTENT\">\n"
                           "<!ENTITY inner \"LOCAL-FILE-CONTENT\">\n";
  }

  test_support::TempDir dir_;
  std::string secret_ = dir_ / "secret.txt";
  std::string dtd_ = dir_ / "outside.dtd";
};

TEST_F(ExternalEntities, InternalOnesExpandOutsideOnesAreNeverRead) {
  auto internal = ParseXml("<!DOCTYPE a [<!ENTITY e \"expanded\"><!ATTLIST a d CDATA \"default\">]><a>&e;</a>");
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->Root()->StringValue(), "expanded");
  EXPECT_EQ(internal->Root()->AttributeValue("d", ""), "default");

  const std::string probes[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret_ + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret_ + "\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"" + dtd_ + "\"><a>&inner;</a>",
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe);
    auto doc = ParseXml(probe);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Dump(doc).find("LOCAL-FILE-CONTENT"), std::string::npos);
    EXPECT_EQ(doc->Root()->AttributeValue("leaked", ""), "");
  }
  // A parameter entity is refused before it is declared, let alone read.
  EXPECT_THAT([&] { ParseXml("<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtd_ + "\"> %p;]><a>&inner;</a>"); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("'doc.xml' uses parameter entities")));
}

TEST_F(ExternalEntities, NestedExpansionStaysBounded) {
  std::string xml = "<!DOCTYPE a [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 10; ++level) {
    xml += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) xml += "&l" + std::to_string(level - 1) + ";";
    xml += "\">";
  }
  xml += "]><a>&l10;</a>";
  // Fully expanded this is 300 GB of text; the parser gives up long before, and the
  // document is refused rather than read as if it ended there.
  EXPECT_THAT([&] { ParseXml(xml); }, ::testing::ThrowsMessage<std::runtime_error>(
                                          ::testing::StrEq("entity references in 'doc.xml' loop or nest too deep")));
}

TEST(ParserInit, CanBeCalledAgainAfterParsing) {
  InitializeParser();
  InitializeParser();
  EXPECT_EQ(vro::testing::ParseXml("<a>x</a>")->Root()->StringValue(), "x");
}

}  // namespace
}  // namespace vro::xml
