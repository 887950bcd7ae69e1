#include "engine/xml/xpath_evaluator.h"

#include <libxml/xpathInternals.h>

#include <stdexcept>

#include "engine/xml/xml_exception.h"

namespace vro::xml {

XPathEvaluator::XPathEvaluator(const std::string& expression, std::shared_ptr<const Document> document)
    : expression_(expression), document_(std::move(document)) {
  if (!document_) throw InternalError("XPathEvaluator needs a document");
  context_ = xmlXPathNewContext(document_->xmlDocument());
  if (context_ == nullptr) throw InternalError("Failed to create XPath context");
}

XPathEvaluator::~XPathEvaluator() {
  xmlXPathFreeObject(result_);
  xmlXPathFreeContext(context_);
}

bool XPathEvaluator::RegisterNamespace(const std::string& prefix, const std::string& uri) {
  return xmlXPathRegisterNs(context_, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                            reinterpret_cast<const xmlChar*>(uri.c_str())) == 0;
}

bool XPathEvaluator::Evaluate(const std::shared_ptr<const Node>& context_node, ObjectType* type) {
  xmlXPathFreeObject(result_);
  result_ = nullptr;
  xmlNode* node = context_node ? context_node->xml() : reinterpret_cast<xmlNode*>(document_->xmlDocument());
  if (node != nullptr) {
    context_->node = node;
    result_ = xmlXPathEval(reinterpret_cast<const xmlChar*>(expression_.c_str()), context_);
  }
  if (type != nullptr) {
    *type = result_ ? static_cast<ObjectType>(result_->type) : ObjectType::Undefined;
  }
  return result_ != nullptr;
}

std::string XPathEvaluator::StringResult() const {
  if (result_ == nullptr) throw InternalError("StringResult called when no result available");
  xmlChar* text = xmlXPathCastToString(result_);
  std::string result(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return result;
}

std::vector<std::shared_ptr<Node>> XPathEvaluator::NodeSetResult() const {
  if (result_ == nullptr) throw InternalError("NodeSetResult called when no result available");
  if (result_->type != XPATH_NODESET) {
    throw std::domain_error("NodeSetResult called when last result is not a Node Set");
  }
  std::vector<std::shared_ptr<Node>> nodes;
  const xmlNodeSet* set = result_->nodesetval;
  for (int i = 0; set != nullptr && i < set->nodeNr; ++i) {
    if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) continue;
    nodes.push_back(std::make_shared<Node>(set->nodeTab[i]));
  }
  return nodes;
}

}  // namespace vro::xml
