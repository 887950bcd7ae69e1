// The overlapping-entries bomb as an EPUB: a few hundred kilobytes whose directory lists one
// chapter under thousands of names, each read inflating it whole again.
#pragma once

#include <cstdint>
#include <string>

#include "test_support/package_builder.h"
#include "test_support/zip_writer.h"

namespace test_support {

// An EPUB of `chapters` chapters c0.xhtml, c1.xhtml..., all in its spine, that are one
// deflated chapter of `chapter_size` zero bytes: c0.xhtml is the third entry (after
// container.xml and the package document p.opf), and every other chapter is listed over
// its local header and data.
inline ZipWriter overlapping_chapters_epub(int chapters, uint64_t chapter_size = uint64_t{60} << 20) {
  std::string manifest, spine;
  for (int i = 0; i < chapters; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += Item(id, id + ".xhtml");
    spine += "<itemref idref=\"" + id + "\"/>";
  }
  ZipWriter zip;
  zip.add("META-INF/container.xml", ContainerXml({"p.opf"}))
      .add("p.opf",
           OpfXml(R"(version="3.0" unique-identifier="id")",
                  R"(<dc:identifier id="id">urn:x</dc:identifier><dc:title>Bomb</dc:title>)", manifest, spine))
      .add_zeros("c0.xhtml", chapter_size);
  for (int i = 1; i < chapters; ++i) zip.add_alias("c" + std::to_string(i) + ".xhtml", 2);
  return zip;
}

}  // namespace test_support
