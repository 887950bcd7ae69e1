// Measuring the reading-order items of a publication for its positions list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/publication/positions.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::publication {

// The size by which the item `href` names is measured: the uncompressed size the central
// directory of `archive` records for the entry at its archive path (zip_entry_path); 0
// when there is no such entry or it is encrypted. It is taken at most as large as the
// entry's data can give: a stored entry its own size, a compressed one 1032 times its
// compressed size (the most deflate can expand, so no real book is measured otherwise).
// A small file whose directory lies cannot make a long list. Neither entry data nor
// local headers are read.
uint64_t entry_size(const zip::Archive& archive, std::string_view href);

// The sizes of the reading-order items of a book read through the package engine, as the
// engine serves them, asked for in reading order. An item the package stores compressed
// itself is measured by the OriginalLength encryption.xml declares for it (`declared`,
// keyed by archive path), at most 1032 times its entry's data, so the positions, and the
// places saved in them, are those of the same book unmarked. The engine lets all the items
// of a book together yield no more than the expansion rule allows the whole file
// (base::expansion_limit of `archive`'s file size), counting each item once and refusing
// whole the one that would pass that: such an item measures 0 here (its one position), so
// the positions never promise bytes that reading refuses. `archive` and `declared` must
// outlive it.
// Takes from `account` what `positions` holds beyond `held`, the part taken for it before,
// and counts it in `held`: a list kept for the book is held in the account of the open
// that makes it for the rest of that open. Fails with base::check_positions_text's text
// when the account has too little left.
base::Status hold_positions(const PositionsList& positions, uint64_t& held, base::OpenAccount& account);

class EngineItemSizes {
 public:
  EngineItemSizes(const zip::Archive& archive, const std::unordered_map<std::string, uint64_t>& declared);

  uint64_t size_of(std::string_view href);

 private:
  const zip::Archive& archive_;
  const std::unordered_map<std::string, uint64_t>& declared_;
  uint64_t left_;                            // what the book may still yield
  std::unordered_set<std::string> counted_;  // archive paths of the items counted
};

}  // namespace vizavev::publication
