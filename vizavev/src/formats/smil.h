// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers. A book points into one SMIL file from thousands of
// headings, so each file is parsed once per open; what the points the book asks for
// resolve to is kept and its tree let go, so that a book of many SMIL files holds one tree
// at a time. A book may ask for a million points: each costs a few bytes and one lookup
// in a flat index when it is asked, when its file is read and when it is resolved.
#pragma once

#include <cstddef>
#include <cstdint>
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
#include "base/string_index.h"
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
  base::Result<bool> add(std::string_view path);
  // In first-seen order. A deque, so that the index may point into its strings.
  const std::deque<std::string>& list() const { return list_; }

 private:
  std::deque<std::string> list_;
  std::unordered_set<std::string_view> seen_;
  size_t bytes_ = 0;  // what the paths' texts take together
  base::Held held_;
};

// The fragments a book asks of one SMIL file, each once, numbered in the order first
// asked: one text holds them all and a flat index finds them, in the account of the open.
class Fragments {
 public:
  // `account` must outlive the fragments.
  explicit Fragments(base::OpenAccount& account) : held_(account) {}

  // Adds `fragment` unless it is there already. Each point goes into the table of
  // contents, so the fragments fail with base::check_manifest_text's text when the
  // account has too little left for them.
  base::Status add(std::string_view fragment);
  // The number of `fragment`, when it was added.
  std::optional<uint32_t> find(std::string_view fragment) const;
  size_t size() const { return ends_.size(); }

 private:
  std::string_view fragment(uint32_t n) const;

  std::string text_;            // the fragments one after another
  std::vector<uint32_t> ends_;  // where each ends in text_: the account keeps text_ far below 4 GiB
  base::StringIndex index_;
  base::Held held_;  // text_, ends_ and index_
};

// An href into a SMIL file split at its first "#": the file, and the fragment after the "#"
// when there is one; both views into the href.
struct SmilPoint {
  std::string_view file;
  std::optional<std::string_view> fragment;
};
SmilPoint split_point(std::string_view href);

// What the points a book asks of one SMIL file, a file in the archive folder `folder`,
// resolve to. Only those points are kept, so that a file of millions of ids costs what
// the book asks of it. Text srcs are joined to the folder as they are asked for.
class Smil {
 public:
  // Takes the src of each audio element that has one, in document order, while the tree
  // lives.
  using AudioSink = std::function<void(std::string_view src)>;

  // The points `wanted` (and the root's) of the file whose root element is `root`, the
  // file's clips given to `audio` (when set) on the way; without a root (a file that does
  // not parse), no point resolves to a text. What they resolve to is held in `account`,
  // which must outlive the file; when it has too little left, fails with
  // base::check_manifest_text's text, since the points go into the table of contents.
  static base::Result<std::unique_ptr<const Smil>> read(std::optional<xml::Element> root, std::string folder,
                                                        Fragments wanted, const AudioSink& audio,
                                                        base::OpenAccount& account);

  // Archive path of the text document of the point `fragment`, followed by "#fragment"
  // when the src had one: the src of the first "text" element at or below the element
  // whose id equals the fragment (the root element when there is no fragment or no such
  // id). A fragment that was not wanted resolves as the root.
  std::optional<std::string> text_of(std::optional<std::string_view> fragment) const;

 private:
  // What a point resolves to: an index of srcs_, or one of these.
  static constexpr uint32_t kNoText = UINT32_MAX;    // an element without text
  static constexpr uint32_t kNoId = UINT32_MAX - 1;  // no element has the id: the root's

  Smil(std::string folder, Fragments wanted, base::OpenAccount& account)
      : folder_(std::move(folder)), wanted_(std::move(wanted)), held_(account) {}

  // The first text element at or below some element, and where its src is kept once an
  // element with an id needs it.
  struct FirstText {
    std::optional<xml::Element> element;
    uint32_t kept = kNoText;
  };
  FirstText index(const xml::Element& element, const AudioSink& audio);
  uint32_t keep(FirstText& first);

  std::string folder_;
  Fragments wanted_;
  // The srcs of the text elements that some point resolves to (none for one without).
  std::vector<std::optional<std::string>> srcs_;
  std::vector<uint32_t> points_;  // what each wanted fragment resolves to, by its number
  uint32_t root_ = kNoText;
  base::Held held_;   // srcs_ and points_
  bool room_ = true;  // while the account has room for them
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
  base::Status want(std::string_view path, std::string_view fragment);

  // The SMIL file at `path` (an href-style archive path, percent-escapes allowed); null
  // when it cannot be read. The pointer lives as long as the cache. Fails with the
  // refusal of `documents` when the book's documents cannot read the file or list the
  // clips it adds, with DistinctPaths::add's when those clips do not fit, and with the
  // refusal of a ceiling or of the account (base::ErrorKind::kTooLarge) when the file or
  // what it resolves to is too large.
  base::Result<const Smil*> get(publication::BookDocuments& documents, std::string_view path);

 private:
  struct File {
    Fragments wanted;  // the points asked for until it is read
    bool read = false;
    std::unique_ptr<const Smil> smil;  // once read; null for a file that cannot be read
    base::Held held;                   // the entry, when points were asked of it
  };
  using Files = std::unordered_map<std::string, File>;  // by archive path
  // The file at `path` and its archive path, added unless it is there.
  Files::value_type& file(std::string_view path);

  base::OpenAccount& account_;
  DistinctPaths* audio_;
  Files files_;
  // The path asked for last and its file: a book asks for one file many times in a row.
  std::string last_path_;
  Files::value_type* last_ = nullptr;
};

}  // namespace vizavev::formats
