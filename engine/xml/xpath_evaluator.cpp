/*
 * Holds one libxml2 XPath context for one document and one expression. The constructor binds the
 * variable "instance" to the evaluator itself, and the registrations add namespaces and functions
 * to that context. Evaluate replaces the single stored result, which the accessors read until the
 * next Evaluate. Every extension function goes through one static trampoline, which recovers the
 * evaluator from that variable and dispatches by namespace and name.
 */
#include "engine/xml/xpath_evaluator.h"

#include <libxml/xpathInternals.h>

#include <stdexcept>

#include "engine/xml/xml_exception.h"

namespace vro::xml {
namespace {

// The pointer is valid only while the string lives unchanged, so callers pass it straight into a
// libxml2 call.
const xmlChar* Text(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
const xmlChar* Text(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

XPathEvaluator::XPathEvaluator(const std::string& expression, std::shared_ptr<const Document> document)
    : expression_(expression), document_(std::move(document)) {
  if (!document_) throw InternalError("XPathEvaluator needs a document");
  context_ = xmlXPathNewContext(document_->xmlDocument());
  if (context_ == nullptr) throw InternalError("Failed to create XPath context");
  // The context owns the variable's value, not the evaluator it points to.
  xmlXPathObject* instance = xmlXPathWrapExternal(this);
  if (instance == nullptr ||
      xmlXPathRegisterVariableNS(context_, Text("instance"), Text(kXPathInstanceNamespace), instance) != 0) {
    // A throwing constructor runs no destructor, so the context is freed here by hand.
    xmlXPathFreeContext(context_);
    throw InternalError("Failed to register the XPath instance variable");
  }
}

XPathEvaluator::~XPathEvaluator() {
  xmlXPathFreeObject(result_);
  xmlXPathFreeContext(context_);
}

bool XPathEvaluator::RegisterNamespace(const std::string& prefix, const std::string& uri) {
  return xmlXPathRegisterNs(context_, Text(prefix), Text(uri)) == 0;
}

bool XPathEvaluator::RegisterFunction(const std::string& name, const std::string& namespace_uri,
                                      ExtensionFunction function) {
  // An empty namespace registers with no URI, yet the table keys it with "". That matches the key
  // CallExtension builds when libxml2 reports no function URI.
  const xmlChar* uri = namespace_uri.empty() ? nullptr : Text(namespace_uri);
  if (xmlXPathRegisterFuncNS(context_, Text(name), uri, &XPathEvaluator::CallExtension) != 0) return false;
  // The table entry is written only after libxml2 accepts the name, so a refused registration
  // leaves any earlier function in place.
  functions_[{namespace_uri, name}] = std::move(function);
  return true;
}

void XPathEvaluator::CallExtension(xmlXPathParserContext* context, int argument_count) {
  xmlXPathObject* instance =
      xmlXPathVariableLookupNS(context->context, Text("instance"), Text(kXPathInstanceNamespace));
  const auto* self =
      instance != nullptr && instance->type == XPATH_USERS ? static_cast<XPathEvaluator*>(instance->user) : nullptr;
  xmlXPathFreeObject(instance);  // a copy; the evaluator is not its to free
  const auto text = [](const xmlChar* name) { return name ? std::string(reinterpret_cast<const char*>(name)) : ""; };
  if (self == nullptr) {
    xmlXPathErr(context, XPATH_UNKNOWN_FUNC_ERROR);
    return;
  }
  // For "twice" in "urn:test", the key is {"urn:test", "twice"}, the same pair RegisterFunction
  // stored.
  const auto found = self->functions_.find({text(context->context->functionURI), text(context->context->function)});
  if (found == self->functions_.end()) {
    xmlXPathErr(context, XPATH_UNKNOWN_FUNC_ERROR);
    return;
  }
  // No exception may unwind libxml2's C frames.
  try {
    found->second(context, argument_count);
  } catch (...) {
    xmlXPathErr(context, XPATH_EXPR_ERROR);
  }
}

bool XPathEvaluator::Evaluate(const std::shared_ptr<const Node>& context_node, ObjectType* type) {
  // The previous result is freed first, and a failing evaluation leaves null, so the accessors
  // throw rather than read a stale result.
  xmlXPathFreeObject(result_);
  result_ = nullptr;
  // With no context node, the document itself is the context node. A wrapper with no libxml2 node
  // skips evaluation, and Evaluate gives false.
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
  // libxml2 allocates the cast string, so it is copied and then freed here.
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
