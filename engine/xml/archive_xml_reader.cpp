/*
 * Feeds an archive entry to the XML parser as an input buffer that reads the entry on demand.
 * ParseArchiveEntry opens the entry, checks its size against the book's document ceiling, then
 * parses. The reader answers size and position from the live entry, or after close from the values
 * it saved.
 */
#include "engine/xml/archive_xml_reader.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "base/book_limits.h"
#include "engine/errors/epub_spec_error.h"

namespace vro {

ArchiveXmlReader::ArchiveXmlReader(std::unique_ptr<ArchiveReader>&& reader) : reader_(std::move(reader)) {
  if (!reader_) throw std::invalid_argument("ArchiveXmlReader: Nil ArchiveReader supplied");
}

std::ptrdiff_t ArchiveXmlReader::read(std::uint8_t* buffer, std::size_t length) {
  if (!reader_) return 0;
  const std::ptrdiff_t count = reader_->Read(buffer, length);
  // A negative count is reported through RaiseError and still returned, so a handler that does not
  // stop leaves the parser to see it.
  if (count < 0) {
    RaiseError(std::system_error(EIO, std::generic_category(),
                                 "read: ArchiveReader::Read() returned " + std::to_string(count)));
  }
  return count;
}

std::size_t ArchiveXmlReader::size() const { return reader_ ? reader_->TotalSize() : size_; }

std::size_t ArchiveXmlReader::position() const { return reader_ ? reader_->Position() : position_; }

bool ArchiveXmlReader::close() {
  if (reader_) {
    // Size and position are saved before release, so size() and position() keep answering
    // afterwards.
    size_ = reader_->TotalSize();
    position_ = reader_->Position();
    reader_.reset();
  }
  return true;
}

std::shared_ptr<xml::Document> ParseArchiveEntry(const Archive& archive, const std::string& path,
                                                 xml::ParseBudget& budget) {
  ArchiveXmlReader reader(archive.ReaderAtPath(path));
  if (auto ceiling = base::check_document_size(path, reader.size()); !ceiling.ok()) {
    throw std::runtime_error(ceiling.error());
  }
  return reader.xmlReadDocument(path.c_str(), nullptr, xml::kPackageParseOptions, budget);
}

}  // namespace vro
