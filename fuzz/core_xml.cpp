// The reading core's XML layer over arbitrary bytes: parse, then walk the tree the way
// the format readers do (names, namespaces, attributes, texts). The same bytes go to
// the DTBook converter, whose XHTML must parse again with the same layer: a document the
// reader accepted never turns into a page it cannot show.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/book_limits.h"
#include "vizavev/formats/dtbook.h"
#include "fuzz/check.h"
#include "vizavev/xml/xml.h"

namespace {

void Walk(const vizavev::xml::Element& root) {
  std::vector<vizavev::xml::Element> pending{root};
  while (!pending.empty()) {
    const vizavev::xml::Element element = pending.back();
    pending.pop_back();
    element.local_name();
    element.namespace_uri();
    element.attr("id");
    element.leading_text();
    for (auto node = element.first_node(); node; node = node->next()) {
      if (node->is_element()) {
        pending.push_back(node->element());
      } else if (!node->is_text()) {
        FUZZ_CHECK(node->text().empty());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = vizavev::xml::Document::parse(bytes, "fuzz.xml");
  if (!doc) {
    FUZZ_CHECK(!doc.error().empty());
    FUZZ_CHECK(!vizavev::formats::dtbook_to_xhtml(bytes, "fuzz.xml", "", base::kBookDocumentsCeiling).ok());
    return 0;
  }
  Walk(doc->root());
  doc->root().all_text();
  // The title as a DAISY 3 reader finds one: text out of a parsed document.
  const auto title_element = doc->first("title");
  const std::string title = title_element ? title_element->all_text() : std::string();
  const auto xhtml = vizavev::formats::dtbook_to_xhtml(bytes, "fuzz.xml", title, base::kBookDocumentsCeiling);
  if (!xhtml) {
    FUZZ_CHECK(!doc->first("book"));
    return 0;
  }
  const auto page = vizavev::xml::Document::parse(*xhtml, "fuzz.converted.xhtml");
  if (!page) std::fprintf(stderr, "converted DTBook does not parse: %s\n", page.error().c_str());
  FUZZ_CHECK(page.ok());
  FUZZ_CHECK(page->root().local_name() == "html");
  FUZZ_CHECK(page->root().first_child("body").has_value());
  return 0;
}
