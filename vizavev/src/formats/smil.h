// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers. A book points into one SMIL file from thousands of
// headings, so each file is parsed once per open; what its points resolve to is kept and
// its tree let go, so that a book of many SMIL files holds one tree at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/publication/paths.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {

// Paths in first-seen order without repeats, held in the account of the open that reads
// them.
class DistinctPaths {
 public:
  // `account` must outlive the paths.
  explicit DistinctPaths(base::OpenAccount& account) : held_(account) {}

  // Adds `path` unless it is there; each goes into the manifest, so what the paths hold is
  // held to its ceiling and to what the account has left, and fails with
  // base::check_manifest_text's text past either.
  base::Status add(const std::string& path);
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::vector<std::string> list_;
  std::unordered_set<std::string> seen_;
  size_t bytes_ = 0;  // what the paths' texts take together
  base::Held held_;
};

// One parsed SMIL file, a file in the archive folder `folder`, whose archive path `name`
// a refusal of its tree names. A file that does not parse resolves no text and has no
// audio. Text srcs are joined to the folder as they are asked for.
// What the file resolves to is held in `account`, the open's, which must outlive it; a
// file whose tree or records the account has no room for resolves nothing.
class Smil {
 public:
  Smil(std::string text, std::string_view name, std::string folder, base::OpenAccount& account);

  // Archive path of the text document of the point `fragment`, followed by "#fragment"
  // when the src had one: the src of the first "text" element at or below the element
  // whose id equals the fragment (the root element when there is no fragment or no such
  // id).
  std::optional<std::string> text_of(const std::optional<std::string>& fragment) const;

  // The srcs of the file's audio clips as written, in first-seen order without repeats;
  // audio_path() joins one to the folder. They are kept as written: a folder name of
  // kilobytes joined to each of thousands of clips would hold far more than the file.
  const std::vector<std::string>& audio() const { return audio_.list(); }
  std::string audio_path(std::string_view src) const { return publication::join_normalize(folder_, src); }

 private:
  static constexpr size_t kNoText = static_cast<size_t>(-1);

  // The first text element at or below some element, and where its src is kept once an
  // element with an id needs it.
  struct FirstText {
    std::optional<xml::Element> element;
    size_t kept = kNoText;
  };
  FirstText index(const xml::Element& element);
  size_t keep(FirstText& first);

  std::string folder_;
  // The srcs of the text elements that some point resolves to (none for one without).
  std::vector<std::optional<std::string>> srcs_;
  // Each id (of the first element that has it) to what its point resolves to, an index of
  // srcs_ or kNoText; the root's point likewise.
  std::unordered_map<std::string, size_t> ids_;
  size_t root_ = kNoText;
  DistinctPaths audio_;
  base::Held held_;       // ids_ and srcs_
  bool complete_ = true;  // while the account has room for them
};

// The SMIL files of one open, keyed by archive path (publication::zip_entry_path of the
// href), read through the open's documents and held in its account.
class SmilCache {
 public:
  // `account` must outlive the cache.
  explicit SmilCache(base::OpenAccount& account) : account_(account) {}

  // The SMIL file at `path` (an href-style archive path, percent-escapes allowed), read
  // and parsed once; null when it cannot be read (nothing is kept then, so a later call
  // tries again). The pointer lives as long as the cache.
  const Smil* get(publication::BookDocuments& documents, std::string_view path);

  // Every file read so far, in the order of their first reads.
  const std::vector<const Smil*>& in_order() const { return order_; }

 private:
  base::OpenAccount& account_;
  std::unordered_map<std::string, std::unique_ptr<const Smil>> files_;
  std::vector<const Smil*> order_;
};

}  // namespace vizavev::formats
