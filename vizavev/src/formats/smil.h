// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers. A book points into one SMIL file from thousands of
// headings, so each file is parsed once per open and its ids are indexed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::formats {

// One parsed SMIL file, a file in the archive folder `folder`. A file that does not parse
// resolves no text and has no audio. Srcs are joined to the folder.
class Smil {
 public:
  Smil(std::string_view text, std::string folder);

  // Archive path of the text document of the point `fragment`, followed by "#fragment"
  // when the src had one: the src of the first "text" element at or below the element
  // whose id equals the fragment (the root element when there is no fragment or no such
  // id).
  std::optional<std::string> text_of(const std::optional<std::string>& fragment) const;

  // Archive paths of every audio clip of the file, in document order, repeats kept.
  const std::vector<std::string>& audio() const { return audio_; }

 private:
  std::optional<xml::Document> doc_;
  std::string folder_;
  std::unordered_map<std::string, xml::Element> ids_;  // the first element with each id
  std::vector<std::string> audio_;
};

// The SMIL files of one open, keyed by archive path (publication::zip_entry_path of the
// href).
class SmilCache {
 public:
  // The SMIL file at `path` (an href-style archive path, percent-escapes allowed), read
  // and parsed once; null when it cannot be read (nothing is kept then, so a later call
  // tries again). The pointer lives as long as the cache.
  const Smil* get(const zip::Archive& archive, std::string_view path);

  // Every file read so far, in the order of their first reads.
  const std::vector<const Smil*>& in_order() const { return order_; }

 private:
  std::unordered_map<std::string, std::unique_ptr<const Smil>> files_;
  std::vector<const Smil*> order_;
};

// Paths in first-seen order without repeats.
class DistinctPaths {
 public:
  void add(const std::string& path) {
    if (seen_.insert(path).second) list_.push_back(path);
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::vector<std::string> list_;
  std::unordered_set<std::string> seen_;
};

}  // namespace vizavev::formats
