// The Dublin Core elements as property types, and the IRIs that name them.
#pragma once

#include <cstdint>

#include "engine/iri/iri.h"

namespace vro {

enum class DCType : std::uint32_t {
  Unset = 0,  // a property without identifier
  Identifier = 1,
  Title = 2,
  Language = 3,
  Contributor = 4,
  Coverage = 5,
  Creator = 6,
  Date = 7,
  Description = 8,
  Format = 9,
  Publisher = 10,
  Relation = 11,
  Rights = 12,
  Source = 13,
  Subject = 14,
  Type = 15,
  Meta = 255,  // "meta", and every name that is no Dublin Core element
};

// The element IRI, DCElementsIRI followed by the element name ("...1.1/title"); an
// empty IRI for Unset, Meta and values without an element.
IRI IRIForDCType(DCType type);

// Unset for an empty IRI; otherwise the element that the IRI's fragment names, and Meta
// for any other fragment or none. The element IRIs above have no fragment, so they give
// Meta: the two functions are not inverses.
DCType DCTypeFromIRI(const IRI& identifier);

}  // namespace vro
