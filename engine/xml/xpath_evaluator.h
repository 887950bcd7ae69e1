// One XPath expression evaluated against one document, for one query.
#pragma once

#include <libxml/xpath.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/xml/node.h"

namespace vro::xml {

// The namespace of the variable "instance" every evaluation sees: a user object (type
// UserObject) pointing to the evaluator that runs the expression.
inline constexpr const char* kXPathInstanceNamespace = "urn:zeph:Ombrel:xml:XPathInstance";

class XPathEvaluator : public WrapperBase<XPathEvaluator> {
 public:
  // An extension function: takes its arguments from libxml2's value stack and pushes its
  // result there (valuePop, valuePush and their kin). An exception fails the evaluation.
  using ExtensionFunction = std::function<void(xmlXPathParserContext* context, int argument_count)>;

  // Numbered as libxml2 numbers its result types.
  enum class ObjectType {
    Undefined = 0,
    NodeSet = 1,
    Boolean = 2,
    Number = 3,
    String = 4,
    Point = 5,
    Range = 6,
    LocationSet = 7,
    UserObject = 8,
    XSLTTree = 9,
  };

  // Keeps `document` alive for the evaluator's lifetime; throws InternalError without one.
  XPathEvaluator(const std::string& expression, std::shared_ptr<const Document> document);
  ~XPathEvaluator() override;

  // True when libxml2 accepted the binding.
  bool RegisterNamespace(const std::string& prefix, const std::string& uri);
  // Makes `function` callable as `name` in `namespace_uri` (no namespace when empty),
  // replacing one registered under the same names. True when libxml2 accepted it.
  bool RegisterFunction(const std::string& name, const std::string& namespace_uri, ExtensionFunction function);

  // Evaluates from `context_node` (the document node when empty). True when there is a
  // result; an expression that does not parse or evaluate gives false. `type` may be
  // null; it gets Undefined when there is no result.
  bool Evaluate(const std::shared_ptr<const Node>& context_node, ObjectType* type);

  // The result as XPath's string() gives it. Throws InternalError before any result.
  std::string StringResult() const;
  // One fresh wrapper per node of the result, in document order; namespace nodes are
  // left out, as they live only as long as the result. Throws InternalError before any
  // result and std::domain_error when the result is not a node set.
  std::vector<std::shared_ptr<Node>> NodeSetResult() const;

 private:
  // What libxml2 calls for every registered function; finds the evaluator through the
  // variable "instance" and the function in its table.
  static void CallExtension(xmlXPathParserContext* context, int argument_count);

  std::string expression_;
  std::shared_ptr<const Document> document_;
  xmlXPathContext* context_ = nullptr;
  // Keyed by namespace and name.
  std::map<std::pair<std::string, std::string>, ExtensionFunction> functions_;
  xmlXPathObject* result_ = nullptr;
};

}  // namespace vro::xml
