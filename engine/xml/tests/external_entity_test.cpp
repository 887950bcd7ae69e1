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

// A DTD outside the document is never loaded, so what it declares is not there; one
// inside it is refused, whatever it names.
TEST_F(ExternalEntities, AreNeverRead) {
  for (const std::string& probe : {"<!DOCTYPE a SYSTEM \"" + dtd_ + "\"><a>&inner;</a>",
                                   "<!DOCTYPE a SYSTEM \"file://" + dtd_ + "\"><a>&inner;</a>"}) {
    SCOPED_TRACE(probe);
    auto doc = ParseXml(probe);
    ASSERT_TRUE(doc);
    EXPECT_EQ(Dump(doc).find("LOCAL-FILE-CONTENT"), std::string::npos);
    EXPECT_EQ(doc->Root()->AttributeValue("leaked", ""), "");
  }
  for (const std::string& probe : {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret_ + "\">]><a>&e;</a>",
                                   "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret_ + "\">]><a>&e;</a>",
                                   "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtd_ + "\"> %p;]><a>&inner;</a>"}) {
    SCOPED_TRACE(probe);
    EXPECT_THAT([&] { ParseXml(probe); }, ::testing::ThrowsMessage<std::runtime_error>(
                                              ::testing::StrEq("'doc.xml' has a DTD internal subset")));
  }
}

TEST(ParserInit, CanBeCalledAgainAfterParsing) {
  InitializeParser();
  InitializeParser();
  EXPECT_EQ(vro::testing::ParseXml("<a>x</a>")->Root()->StringValue(), "x");
}

}  // namespace
}  // namespace vro::xml
