// Parses an archive entry straight from the archive, without copying it whole first.
#pragma once

#include <memory>
#include <string>

#include "engine/archive/archive.h"
#include "engine/xml/input_buffer.h"

namespace vro {

class ArchiveXmlReader : public xml::InputBuffer {
 public:
  // Throws std::invalid_argument "ArchiveXmlReader: Nil ArchiveReader supplied" when
  // `reader` is empty (the entry is missing).
  explicit ArchiveXmlReader(std::unique_ptr<ArchiveReader>&& reader);

  // The entry's length and the bytes read from it, also once it has been released.
  std::size_t size() const override;
  std::size_t position() const override;
  // A failed archive read goes to the process-wide error handler as a std::system_error
  // (generic category, code 5, "read: ArchiveReader::Read() returned <n>"); the default
  // handler stops, so the error leaves xmlReadDocument.
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t length) override;
  // Releases the entry as soon as the parser is done with it.
  bool close() override;

 private:
  std::unique_ptr<ArchiveReader> reader_;
  // What the reader said when it was released.
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

// The archive entry at `path` parsed the way every package document is parsed, with
// the path as its URL, spending `budget`, the book's. Empty when the parser produced no
// document; throws as ArchiveXmlReader when the entry is missing or its read fails,
// std::runtime_error "문서가 너무 큽니다: ..." for an entry above the document ceiling that
// every reader of a book applies (base/book_limits.h), before a byte of it is parsed,
// and std::runtime_error with the reason for a document the parser's guard refuses.
std::shared_ptr<xml::Document> ParseArchiveEntry(const Archive& archive, const std::string& path,
                                                 xml::ParseBudget& budget);

}  // namespace vro
