// The namespace names the engine's parsers query, and their prefix maps.
#pragma once

#include "engine/xml/xpath_wrangler.h"

namespace vro::xml {

inline constexpr const char* kOCFNamespace = "urn:oasis:names:tc:opendocument:xmlns:container";
inline constexpr const char* kXMLEncNamespace = "http://www.w3.org/2001/04/xmlenc#";
inline constexpr const char* kXMLDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kCompressionNamespace = "http://www.idpf.org/2016/encryption#compression";
inline constexpr const char* kOPFNamespace = "http://www.idpf.org/2007/opf";
inline constexpr const char* kDCNamespace = "http://purl.org/dc/elements/1.1/";

// container.xml: "ocf".
const XPathWrangler::NamespaceMap& ContainerNamespaces();
// encryption.xml as a whole: "ocf", "enc", "ds".
const XPathWrangler::NamespaceMap& EncryptionNamespaces();
// One EncryptedData element of encryption.xml: "enc", "dsig", "ns" (compression).
const XPathWrangler::NamespaceMap& EncryptedDataNamespaces();
// The OPF package document: "opf", "dc".
const XPathWrangler::NamespaceMap& PackageNamespaces();

}  // namespace vro::xml
