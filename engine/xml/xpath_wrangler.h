// XPath queries with namespace prefixes over one document: what the container,
// encryption and package parsers ask their documents.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/xml/node.h"

namespace vro {

class XPathWrangler {
 public:
  using NamespaceMap = std::map<std::string, std::string>;

  // Keeps `document` alive for the wrangler's lifetime.
  XPathWrangler(std::shared_ptr<xml::Document> document, const NamespaceMap& namespaces);

  // Each query runs from `context_node`, or from the document when it is empty. A query
  // that fails (bad syntax, an unregistered prefix) gives an empty list.
  //
  // Strings: a node set gives each node's string value in document order; a string
  // result gives one element; numbers and booleans give nothing.
  std::vector<std::string> Strings(const std::string& xpath,
                                   const std::shared_ptr<xml::Node>& context_node = {}) const;
  // Nodes: the nodes of a node-set result; anything else gives nothing.
  std::vector<std::shared_ptr<xml::Node>> Nodes(const std::string& xpath,
                                                const std::shared_ptr<xml::Node>& context_node = {}) const;

 private:
  std::shared_ptr<xml::Document> document_;
  NamespaceMap namespaces_;
};

}  // namespace vro
