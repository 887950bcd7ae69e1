// An in-memory archive for the XML tests: entries are strings, and an entry can be made
// to fail its reads from a given offset on.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/archive/archive.h"
#include "engine/xml/archive_xml_reader.h"

namespace vro::testing {

class MemoryReader : public ArchiveReader {
 public:
  // Reads at or past `fail_at` return `failure`.
  explicit MemoryReader(std::string data, std::size_t fail_at = std::string::npos, std::ptrdiff_t failure = -1)
      : data_(std::move(data)), fail_at_(fail_at), failure_(failure) {}

  // Only the data's end counts here, not fail_at_.
  bool AtEnd() const override { return position_ == data_.size(); }
  std::ptrdiff_t Read(void* buffer, std::size_t length) override {
    // Once the position reaches fail_at_, every read returns failure_ and the position stays put.
    if (position_ >= fail_at_) return failure_;
    // A read straddling fail_at_ stops short: at position 8000 with fail_at_ 9000, a 4096-byte
    // read returns 1000, and the next returns failure_.
    const std::size_t end = std::min({data_.size(), fail_at_, position_ + length});
    std::memcpy(buffer, data_.data() + position_, end - position_);
    const auto count = static_cast<std::ptrdiff_t>(end - position_);
    position_ = end;
    return count;
  }
  std::size_t TotalSize() const override { return data_.size(); }
  std::size_t Position() const override { return position_; }

 private:
  std::string data_;
  std::size_t position_ = 0;
  std::size_t fail_at_;
  std::ptrdiff_t failure_;
};

class MemoryArchive : public Archive {
 public:
  explicit MemoryArchive(std::map<std::string, std::string> entries) : entries_(std::move(entries)) {}

  // Only ContainsItem and ReaderAtPath serve the entries; listing visits nothing and the other
  // calls do nothing or fail.
  void EachItem(std::function<void(const ArchiveItemInfo&)>) const override {}
  bool ContainsItem(const std::string& path) const override { return entries_.count(path); }
  bool DeleteItem(const std::string&) override { return false; }
  bool CreateFolder(const std::string&) override { return false; }
  std::unique_ptr<ByteStream> ByteStreamAtPath(const std::string&, bool) const override { return nullptr; }
  std::unique_ptr<ArchiveReader> ReaderAtPath(const std::string& path) const override {
    auto entry = entries_.find(path);
    // A missing path gives nullptr, which ParseArchiveEntry turns into std::invalid_argument.
    if (entry == entries_.end()) return nullptr;
    // Each call gives a new reader at position 0 over its own copy of the entry, built without a
    // failure offset.
    return std::make_unique<MemoryReader>(entry->second);
  }
  std::unique_ptr<ByteStream> WriterAtPath(const std::string&, bool, bool) override { return nullptr; }

 private:
  std::map<std::string, std::string> entries_;
};

// `xml` parsed as the package document "doc.xml" of an archive.
inline std::shared_ptr<xml::Document> ParseXml(const std::string& xml) {
  // A new budget per call, so no two documents parsed here share an account.
  xml::ParseBudget budget;
  return ParseArchiveEntry(MemoryArchive({{"doc.xml", xml}}), "doc.xml", budget);
}

}  // namespace vro::testing
