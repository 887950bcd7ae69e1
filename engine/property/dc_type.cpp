/*
 * Maps Dublin Core element types to IRIs and back through one table of type and name pairs.
 * IRIForDCType appends a type's name to DCElementsIRI. DCTypeFromIRI matches an IRI's fragment
 * against the names.
 */
#include "engine/property/dc_type.h"

#include <string>
#include <string_view>

#include "engine/property/vocabularies.h"

namespace vro {
namespace {

struct Element {
  DCType type;
  std::string_view name;
};

constexpr Element kElements[] = {
    {DCType::Identifier, "identifier"},
    {DCType::Title, "title"},
    {DCType::Language, "language"},
    {DCType::Contributor, "contributor"},
    {DCType::Coverage, "coverage"},
    {DCType::Creator, "creator"},
    {DCType::Date, "date"},
    {DCType::Description, "description"},
    {DCType::Format, "format"},
    {DCType::Publisher, "publisher"},
    {DCType::Relation, "relation"},
    {DCType::Rights, "rights"},
    {DCType::Source, "source"},
    {DCType::Subject, "subject"},
    {DCType::Type, "type"},
};

}  // namespace

IRI IRIForDCType(DCType type) {
  for (const auto& element : kElements) {
    if (element.type == type) return IRI(DCElementsIRI + std::string(element.name));
  }
  // A type with no table row, such as Unset or Meta, gives an empty IRI.
  return IRI();
}

DCType DCTypeFromIRI(const IRI& identifier) {
  if (identifier.IsEmpty()) return DCType::Unset;
  // Only the fragment is compared, so an IRI under another base whose fragment is "title" still
  // gives Title.
  const std::string fragment = identifier.Fragment();
  for (const auto& element : kElements) {
    if (element.name == fragment) return element.type;
  }
  return DCType::Meta;  // "meta" itself, any other name, or no fragment at all
}

}  // namespace vro
