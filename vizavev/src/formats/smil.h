// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers. A book points into one SMIL file from thousands of
// headings, so each file is parsed once per open; what the points the book asks for
// resolve to is kept and its tree let go, so that a book of many SMIL files holds one tree
// at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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

// Paths in first-seen order without repeats, each held once, in the account of the open
// that reads them.
class DistinctPaths {
 public:
  // What the list holds for a path beside its text, at most: its string and the heap
  // block of a long one, the node and bucket of the index, and the slack of both. A DAISY
  // book's documents count each clip they list at as much (publication::BookDocuments).
  static constexpr size_t kEntryBytes = 128;

  // `account` must outlive the paths.
  explicit DistinctPaths(base::OpenAccount& account) : held_(account) {}

  // Adds `path` unless it is there already, and says whether it was added. Each goes into
  // the manifest, so the paths are held to its ceiling and to what the account has left,
  // and fail with base::check_manifest_text's text past either.
  base::Result<bool> add(std::string path);
  // In first-seen order. A deque, so that the index may point into its strings.
  const std::deque<std::string>& list() const { return list_; }

 private:
  std::deque<std::string> list_;
  std::unordered_set<std::string_view> seen_;
  size_t bytes_ = 0;  // what the paths' texts take together
  base::Held held_;
};

// Strings looked up as the views the XML layer gives, without a copy.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// The fragments a book asks of one SMIL file.
using Fragments = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

// An href into a SMIL file split at its first "#": the file, and the fragment after the "#"
// when there is one.
struct SmilPoint {
  std::string file;
  std::optional<std::string> fragment;
};
SmilPoint split_point(std::string_view href);

// What the points a book asks of one SMIL file, a file in the archive folder `folder`,
// resolve to. Only those points are kept, so that a file of millions of ids costs what
// the book asks of it. Text srcs are joined to the folder as they are asked for. What the
// points resolve to is held in the open's account, which must outlive the file; a file
// whose points the account has no room for resolves nothing.
class Smil {
 public:
  // Takes the src of each audio element that has one, in document order, while the tree
  // lives.
  using AudioSink = std::function<void(std::string_view src)>;

  // The points `wanted` (and the root's) of the file whose root element is `root`, the
  // file's clips given to `audio` (when set) on the way; without a root (a file that does
  // not parse, or whose tree the account had no room for), no point resolves to a text.
  Smil(std::optional<xml::Element> root, std::string folder, const Fragments& wanted, const AudioSink& audio,
       base::OpenAccount& account);

  // Archive path of the text document of the point `fragment`, followed by "#fragment"
  // when the src had one: the src of the first "text" element at or below the element
  // whose id equals the fragment (the root element when there is no fragment or no such
  // id). A fragment that was not wanted resolves as the root.
  std::optional<std::string> text_of(const std::optional<std::string>& fragment) const;

 private:
  static constexpr size_t kNoText = static_cast<size_t>(-1);

  // The first text element at or below some element, and where its src is kept once an
  // element with an id needs it.
  struct FirstText {
    std::optional<xml::Element> element;
    size_t kept = kNoText;
  };
  FirstText index(const xml::Element& element, const Fragments& wanted, const AudioSink& audio);
  size_t keep(FirstText& first);

  std::string folder_;
  // The srcs of the text elements that some point resolves to (none for one without).
  std::vector<std::optional<std::string>> srcs_;
  // Each wanted id (of the first element that has it) to what its point resolves to, an
  // index of srcs_ or kNoText; the root's point likewise.
  std::unordered_map<std::string, size_t, ViewHash, std::equal_to<>> ids_;
  size_t root_ = kNoText;
  base::Held held_;       // ids_ and srcs_
  bool complete_ = true;  // while the account has room for them
};

// The SMIL files of one open, keyed by archive path (publication::zip_entry_path of the
// href), read through the open's documents, each read and parsed once, and held in its
// account.
class SmilCache {
 public:
  // With `audio`, the clips of each file read are added to it as the file is read, joined
  // to the file's folder, in document order; each new one is counted against the open's
  // documents as what it lists of the file. `account` (and `audio`) must outlive the
  // cache.
  explicit SmilCache(base::OpenAccount& account, DistinctPaths* audio = nullptr) : account_(account), audio_(audio) {}

  // Asks for the point `fragment` of the file at `path`: a file resolves only the points
  // asked for before it is read. Each goes into the table of contents, so the points
  // asked for are held in the account, and fail with base::check_manifest_text's text
  // when it has too little left.
  base::Status want(std::string_view path, std::string fragment);

  // The SMIL file at `path` (an href-style archive path, percent-escapes allowed); null
  // when it cannot be read. The pointer lives as long as the cache. Fails with the
  // refusal of `documents` when the book's documents cannot read the file or list the
  // clips it adds, and with DistinctPaths::add's when those clips do not fit.
  base::Result<const Smil*> get(publication::BookDocuments& documents, std::string_view path);

 private:
  // The points asked of one file, held until it is read.
  struct Wanted {
    Fragments fragments;
    base::Held held;
  };

  base::OpenAccount& account_;
  DistinctPaths* audio_;
  std::unordered_map<std::string, Wanted> wanted_;                      // by archive path, until the file is read
  std::unordered_map<std::string, std::unique_ptr<const Smil>> files_;  // null for a file that cannot be read
};

}  // namespace vizavev::formats
