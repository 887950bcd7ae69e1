// The least any EPUB reader must do to open a book, done with libzip: open the archive
// and inflate container.xml, the OPF and the navigation document and NCX it lists. The
// open benchmarks time a reader against it.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vizavev/publication/paths.h"
#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_archive.h"

namespace vireo_bench {

// The entries the baseline inflates: container.xml, the OPF, and the navigation
// document and NCX items it lists. Empty when the book is no EPUB.
inline std::vector<std::string> structural_entries(const vizavev::zip::Archive& archive) {
  namespace publication = vizavev::publication;
  std::vector<std::string> names = {"META-INF/container.xml"};
  auto container = publication::read_entry(archive, names[0]);
  if (!container.ok()) return {};
  base::OpenAccount account;
  auto doc = vizavev::xml::Document::parse(*container, names[0], account);
  if (!doc.ok() || !doc->first("rootfile")) return {};
  const std::string opf_path(doc->first("rootfile")->attr("full-path").value_or(""));
  names.push_back(opf_path);
  auto opf_bytes = publication::read_entry(archive, opf_path);
  if (!opf_bytes.ok()) return names;
  auto opf = vizavev::xml::Document::parse(*opf_bytes, opf_path, account);
  if (!opf.ok()) return names;
  for (const auto& item : opf->all("item")) {
    const std::string properties = " " + std::string(item.attr("properties").value_or("")) + " ";
    if (properties.find(" nav ") != std::string::npos || item.attr("media-type") == "application/x-dtbncx+xml") {
      names.push_back(publication::zip_entry_path(
          publication::join_normalize(publication::dir_of(opf_path), item.attr("href").value_or(""))));
    }
  }
  return names;
}

// The floor: open the file with libzip and inflate `entries`, nothing else.
inline void libzip_floor(const std::string& path, const std::vector<std::string>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return;
  std::string bytes;
  for (const auto& name : entries) {
    zip_stat_t st;
    zip_file_t* file = zip_stat(archive, name.c_str(), 0, &st) == 0 ? zip_fopen(archive, name.c_str(), 0) : nullptr;
    if (!file) continue;
    bytes.resize(st.size);
    benchmark::DoNotOptimize(zip_fread(file, bytes.data(), st.size));
    zip_fclose(file);
  }
  zip_close(archive);
}

}  // namespace vireo_bench
