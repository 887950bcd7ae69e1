// Small ASCII scanners for two attributes of a package document that come from untrusted
// packages: the package's "prefix" attribute and a manifest item's "properties". They
// take linear time and constant stack whatever the attribute's length.
#pragma once

#include <string_view>
#include <vector>

namespace vro {

struct PrefixDeclaration {
  std::string_view prefix;
  std::string_view iri;
};

// The declarations of a "prefix" attribute, in order: a run of [A-Za-z0-9_] directly
// followed by ':', then white space is skipped and the IRI is the next run of non-white
// space. A declaration with nothing but white space after its colon is dropped; text
// between declarations is skipped. The views point into `value`.
std::vector<PrefixDeclaration> ScanPrefixDeclarations(std::string_view value);

// The names of a "properties" attribute, in order: a run of [A-Za-z0-9_], joined by one
// '-' to a second run when one follows ("cover-image"; "cover-image-x" is "cover-image"
// and "x"). Everything else separates names. The views point into `value`.
std::vector<std::string_view> ScanPropertyNames(std::string_view value);

}  // namespace vro
