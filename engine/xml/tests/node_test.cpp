#include "engine/xml/node.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xml_exception.h"

namespace vro::xml {
namespace {

using vro::testing::ParseXml;

constexpr const char* kDoc =
    R"(<?xml version="1.0"?>)"
    R"(<root xmlns="urn:a" xmlns:x="urn:x" xmlns:y="urn:y" id="plain" x:id="in-x" y:only="in-y")"
    R"( xml:lang="ko"><child>one<b>two</b></child><!--note--></root>)";

TEST(Node, ReadsNamesAttributesAndText) {
  auto doc = ParseXml(kDoc);
  ASSERT_TRUE(doc);
  auto root = doc->Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name(), "root");
  EXPECT_EQ(root->StringValue(), "onetwo");
  EXPECT_EQ(doc->Name(), "");  // the document node has no name

  struct Case {
    const char* name;
    const char* uri;
    const char* value;
  };
  const Case cases[] = {
      {"id", "", "plain"},           // no namespace asked: the first of that name
      {"id", "urn:x", "in-x"},       // the one in that namespace
      {"only", "", "in-y"},          // no namespace asked: any namespace will do
      {"only", "urn:none", "in-y"},  // nothing in that namespace: any namespace will do
      {"lang", kXMLNamespace, "ko"}, {"missing", "", ""}, {"missing", "urn:x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root->AttributeValue(c.name, c.uri), c.value) << c.name << " in " << c.uri;
  }
}

TEST(Node, RootGivesAFreshWrapperEveryTime) {
  auto doc = ParseXml(kDoc);
  auto first = doc->Root();
  auto second = doc->Root();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->xml(), second->xml());
  // Recovery keeps a document without a root element.
  auto rootless = ParseXml("<?xml version='1.0'?>");
  ASSERT_TRUE(rootless);
  EXPECT_FALSE(rootless->Root());
}

TEST(Node, DocumentIsOneWrapperThatOutlivesItsTreeHarmlessly) {
  auto doc = ParseXml(kDoc);
  auto root = doc->Root();
  auto view = root->Document();
  ASSERT_TRUE(view);
  EXPECT_NE(view, doc);
  EXPECT_EQ(view->xml(), doc->xml());
  EXPECT_EQ(doc->Root()->Document(), view);
  EXPECT_EQ(view->Node::Document(), view);
  EXPECT_EQ(view->Root()->Name(), "root");

  root.reset();
  doc.reset();  // frees the tree and detaches the view
  EXPECT_EQ(view->xml(), nullptr);
  EXPECT_FALSE(view->Root());
  EXPECT_EQ(view->Name(), "");
  EXPECT_FALSE(view->Node::Document());
  view.reset();  // frees nothing: a double free would stop the sanitizer build here
}

TEST(Node, UnwrapEndsTheTieAndEmptiesTheSlot) {
  auto doc = ParseXml(kDoc);
  Node::Unwrap(nullptr);
  Node::Unwrap(doc->Root()->xml());  // nothing tied to it: nothing happens
  auto view = doc->Root()->Document();
  ASSERT_NE(doc->xmlDocument()->_private, nullptr);
  Node::Unwrap(doc->xml());
  EXPECT_EQ(doc->xmlDocument()->_private, nullptr);
  EXPECT_EQ(view->xml(), nullptr);
  // The next call ties a new wrapper.
  auto again = doc->Root()->Document();
  EXPECT_NE(again, view);
  EXPECT_EQ(again->xml(), doc->xml());

  // A namespace declaration's slot is its namespace record's; a value there that is no
  // wrapper record is only dropped.
  xmlNs* ns = doc->Root()->xml()->nsDef;
  ASSERT_NE(ns, nullptr);
  int foreign = 0;
  ns->_private = &foreign;
  Node::Unwrap(reinterpret_cast<xmlNode*>(ns));
  EXPECT_EQ(ns->_private, nullptr);
  EXPECT_EQ(foreign, 0);
}

TEST(Node, RefusesToWrapADocumentWhoseSlotIsTaken) {
  EXPECT_THROW(std::make_shared<Document>(nullptr), InternalError);
  auto doc = ParseXml(kDoc);
  int foreign = 0;
  doc->xmlDocument()->_private = &foreign;
  try {
    doc->Root()->Document();
    FAIL() << "a foreign _private value must not be taken for a wrapper";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "XML _private already carries a value!");
  }
  doc->xmlDocument()->_private = nullptr;
}

}  // namespace
}  // namespace vro::xml
