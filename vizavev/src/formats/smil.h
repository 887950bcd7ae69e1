// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zip/zip_archive.h"

namespace vizavev::formats {

struct SmilRefs {
  // Archive path of the text document, followed by "#fragment" when the src had one.
  std::optional<std::string> text;
  // Archive paths of every audio clip of the file, in document order, repeats kept.
  std::vector<std::string> audio;
};

// Parses `smil` (a file in the archive folder `folder`) and resolves the point `fragment`:
// the text reference is the src of the first "text" element at or below the element
// whose id equals the fragment (the root element when there is no fragment or no such
// id); the audio is every "audio" src of the whole file. Srcs are joined to `folder`.
// A file that does not parse gives no text and no audio.
SmilRefs smil_media_refs(std::string_view smil, std::string_view folder,
                         const std::optional<std::string>& fragment);

// SMIL texts of one open, keyed by archive path (publication::zip_entry_path of the href).
using SmilCache = std::unordered_map<std::string, std::string>;

// The SMIL file at `path` (an href-style archive path, percent-escapes allowed), read once
// per cache; null when it cannot be read (nothing is cached then, so a later call tries
// again). The pointer is valid until the cache changes.
const std::string* cached_smil(const zip::Archive& archive, SmilCache& cache, std::string_view path);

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
