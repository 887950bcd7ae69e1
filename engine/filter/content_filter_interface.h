// Content filters written against the per-resource record (EncryptionMeta) instead of
// the manifest item; FilterBridge puts them into the engine's filter chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/io/stream_interfaces.h"
#include "engine/filter/encryption_meta.h"

namespace vro::filter {

// Per-resource state a filter makes for one stream.
class IFilterContext {
 public:
  virtual ~IFilterContext() = default;
  virtual bool isRangeContext() const { return false; }
};

// The state of a range-capable filter: the requested range and the stream it reads.
class IRangeFilterContext : public IFilterContext {
 public:
  using Range = std::pair<std::uint64_t, std::uint64_t>;  // offset, length

  bool isRangeContext() const override { return true; }
  virtual Range byteRange() const = 0;
  virtual void setByteRange(Range range) = 0;
  virtual io::ISeekableByteStream* sourceStream() const = 0;
  virtual void setSourceStream(io::ISeekableByteStream* stream) = 0;
};

class IContentFilter {
 public:
  virtual ~IContentFilter() = default;
  // Whether the filter applies to the resource.
  virtual bool canHandle(const EncryptionMeta& meta) const = 0;
  // A new context owned by the caller, or null.
  virtual IFilterContext* makeContext(const EncryptionMeta& meta) const = 0;
  // The output as a new array (array new) with its length in *outLength, or null on
  // failure.
  virtual void* filterData(IFilterContext* context, void* data, std::size_t length, std::size_t* outLength) = 0;
  virtual bool supportsRanges() const { return false; }
  virtual unsigned int priority() const = 0;
  virtual const char* name() const = 0;
};

// Filters that serve byte ranges make IRangeFilterContext contexts.
class IRangeContentFilter : public IContentFilter {
 public:
  bool supportsRanges() const override { return true; }
};

}  // namespace vro::filter
