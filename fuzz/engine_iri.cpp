// The engine's IRI over arbitrary text: the input's lines are an IRI and the parts that
// build or change one. Equality is reflexive, a URN keeps its three fields, and every
// canonical text the IRI gives, before and after each change, parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "engine/iri/iri.h"
#include "fuzz/check.h"

namespace {

std::vector<std::string> Lines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  while (lines.size() + 1 < count) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.emplace_back(text);
  lines.resize(count);
  return lines;
}

void CheckIri(const vro::IRI& iri) {
  FUZZ_CHECK(iri == iri);
  const vro::IRI copy = iri;
  FUZZ_CHECK(copy == iri && iri == copy);
  const std::string uri = iri.URIString();
  if (!uri.empty()) {
    const auto again = base::url::Url::parse(uri);
    FUZZ_CHECK(again && again->href() == uri);
    FUZZ_CHECK(!iri.IsEmpty());
  }
  const auto& urn = iri.URNComponents();
  FUZZ_CHECK(urn.empty() || (urn.size() == 3 && urn[0] == vro::IRI::URNScheme));
  iri.Credentials();
  iri.Path(true);
  iri.Path(false);
  iri.Query();
  iri.Fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = Lines(std::string_view(reinterpret_cast<const char*>(data), size), 5);

  vro::IRI iri(parts[0]);
  FUZZ_CHECK(iri.IRIString() == parts[0]);
  CheckIri(iri);
  iri.SetFragment(parts[1]);
  CheckIri(iri);
  iri.AddPathComponent(parts[2]);
  CheckIri(iri);
  iri.SetCredentials(parts[3], parts[4]);
  CheckIri(iri);

  CheckIri(vro::IRI(parts[0], parts[1], parts[2], parts[3], parts[4]));
  return 0;
}
