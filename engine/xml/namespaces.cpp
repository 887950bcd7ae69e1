/*
 * Builds each prefix-to-namespace map once, as a function-local static, and returns a reference to
 * it, so every query shares one map that lives until program exit.
 */
#include "engine/xml/namespaces.h"

namespace vro::xml {

const XPathWrangler::NamespaceMap& ContainerNamespaces() {
  static const XPathWrangler::NamespaceMap map{{"ocf", kOCFNamespace}};
  return map;
}

const XPathWrangler::NamespaceMap& EncryptionNamespaces() {
  static const XPathWrangler::NamespaceMap map{{"ocf", kOCFNamespace},
                                               {"enc", kXMLEncNamespace},
                                               {"ds", kXMLDSigNamespace}};
  return map;
}

const XPathWrangler::NamespaceMap& EncryptedDataNamespaces() {
  // Here the signature namespace is bound to "dsig", where EncryptionNamespaces binds it to "ds".
  static const XPathWrangler::NamespaceMap map{{"enc", kXMLEncNamespace},
                                               {"dsig", kXMLDSigNamespace},
                                               {"ns", kCompressionNamespace}};
  return map;
}

const XPathWrangler::NamespaceMap& PackageNamespaces() {
  static const XPathWrangler::NamespaceMap map{{"opf", kOPFNamespace}, {"dc", kDCNamespace}};
  return map;
}

}  // namespace vro::xml
