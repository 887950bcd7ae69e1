// Inflates resources that encryption.xml declares deflate-compressed (Compression Method
// 8) back to their OriginalLength, which they must match.
#pragma once

#include "engine/filter/content_filter_interface.h"

namespace vro::filter {

// The record names Compression Method 8 (deflate); the method text reads like strtoll.
bool isDeflateCompressed(const EncryptionMeta& meta);

class DecompressFilterVireo : public IContentFilter {
 public:
  // The largest declared length, and the most a raw-deflate resource may inflate to.
  static constexpr std::uint64_t kMaxLength = 134217728;  // 128 MiB

  // With `throwOnFailure`, data that inflates neither way raises vro_exception
  // 0xD1000027 instead of giving null.
  explicit DecompressFilterVireo(bool throwOnFailure = false) : throw_on_failure_(throwOnFailure) {}

  bool canHandle(const EncryptionMeta& meta) const override;
  IFilterContext* makeContext(const EncryptionMeta& meta) const override;
  // zlib data, else raw deflate (as OCF stores it), inflated to exactly the declared
  // length: null for data that inflates to more or fewer bytes, for a declared length of 0
  // or above kMaxLength, and for one that breaks the expansion rule every reader of a
  // book applies (base/book_limits.h) against the bytes given.
  void* filterData(IFilterContext* context, void* data, std::size_t length, std::size_t* outLength) override;
  unsigned int priority() const override { return 720; }
  const char* name() const override { return "Decompress Filter Vireo"; }

 private:
  bool throw_on_failure_;
};

}  // namespace vro::filter
