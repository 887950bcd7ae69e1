/*
 * Runs each query on a fresh XPathEvaluator over the shared document, so no evaluator state
 * outlives one call. The helper binds every prefix of the wrangler's map and evaluates. Strings
 * and Nodes then convert the result according to its type.
 */
#include "engine/xml/xpath_wrangler.h"

#include "engine/xml/xpath_evaluator.h"

namespace vro {
namespace {

using xml::XPathEvaluator;

// Evaluates `xpath` with every prefix of `namespaces` bound; a refused binding leaves
// queries with that prefix failing, which reads as an empty answer.
XPathEvaluator::ObjectType Evaluate(XPathEvaluator& evaluator, const XPathWrangler::NamespaceMap& namespaces,
                                    const std::shared_ptr<xml::Node>& context_node) {
  // Return values are ignored, so a refused binding shows only as a failed query.
  for (const auto& [prefix, uri] : namespaces) evaluator.RegisterNamespace(prefix, uri);
  auto type = XPathEvaluator::ObjectType::Undefined;
  evaluator.Evaluate(context_node, &type);
  return type;
}

}  // namespace

XPathWrangler::XPathWrangler(std::shared_ptr<xml::Document> document, const NamespaceMap& namespaces)
    : document_(std::move(document)), namespaces_(namespaces) {}

std::vector<std::string> XPathWrangler::Strings(const std::string& xpath,
                                                const std::shared_ptr<xml::Node>& context_node) const {
  XPathEvaluator evaluator(xpath, document_);
  std::vector<std::string> strings;
  // Number and boolean results fall to default: "count(...)" gives an empty list, not its number.
  switch (Evaluate(evaluator, namespaces_, context_node)) {
    case XPathEvaluator::ObjectType::NodeSet:
      for (const auto& node : evaluator.NodeSetResult()) strings.push_back(node->StringValue());
      break;
    case XPathEvaluator::ObjectType::String:
      strings.push_back(evaluator.StringResult());
      break;
    default:
      break;
  }
  return strings;
}

std::vector<std::shared_ptr<xml::Node>> XPathWrangler::Nodes(const std::string& xpath,
                                                             const std::shared_ptr<xml::Node>& context_node) const {
  XPathEvaluator evaluator(xpath, document_);
  if (Evaluate(evaluator, namespaces_, context_node) != XPathEvaluator::ObjectType::NodeSet) {
    return {};
  }
  // The wrappers point into the document held by document_, so they stay readable after this
  // evaluator is gone.
  return evaluator.NodeSetResult();
}

}  // namespace vro
