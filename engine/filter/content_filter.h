// Content filters: objects that transform the bytes of one resource on its way from the
// archive to the caller (decompress, decrypt, pad). Filters are registered with the
// filter manager and applied, in chain order, to the manifest items their
// applicability test accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/filter/byte_range.h"
#include "engine/io/byte_stream.h"

namespace vro {

class ManifestItem;
class Package;

// Per-stream state of one filter: a stream makes one context per filter and hands it to
// every FilterData call of that filter.
class FilterContext {
 public:
  virtual ~FilterContext() = default;
};

// The context of a filter that serves byte ranges: the range asked for and the source
// stream to read it from (set only for the duration of one FilterData call), and a
// result buffer that the filter may return from FilterData and that the context keeps
// owning.
class RangeFilterContext : public FilterContext {
 public:
  RangeFilterContext() = default;
  RangeFilterContext(const RangeFilterContext&) = delete;
  RangeFilterContext& operator=(const RangeFilterContext&) = delete;
  ~RangeFilterContext() override;

  const ByteRange& GetByteRange() const { return range_; }
  void SetByteRange(const ByteRange& range) { range_ = range; }
  SeekableByteStream* GetSeekableByteStream() const { return source_; }
  void SetSeekableByteStream(SeekableByteStream* source) { source_ = source; }

  // The result buffer, grown to at least `capacity` bytes (its earlier content is not
  // kept when it grows).
  unsigned char* ResultBuffer(std::size_t capacity);
  const unsigned char* ResultBufferData() const { return result_; }
  std::size_t ResultCapacity() const { return result_capacity_; }

 private:
  unsigned char* result_ = nullptr;
  std::size_t result_capacity_ = 0;
  ByteRange range_;
  SeekableByteStream* source_ = nullptr;
};

class ContentFilter {
 public:
  enum class OperatingMode : std::uint32_t {
    Unspecified = 0,
    WholeData = 1,   // transforms the complete data it is given
    ByteRanges = 2,  // delivers any byte range of its output, reading its source itself
  };
  using ApplicabilityTestFn = std::function<bool(std::shared_ptr<const ManifestItem>)>;

  explicit ContentFilter(ApplicabilityTestFn test) : test_(std::move(test)) {}
  ContentFilter(const ContentFilter&) = delete;
  ContentFilter& operator=(const ContentFilter&) = delete;
  virtual ~ContentFilter() = default;

  virtual OperatingMode GetOperatingMode() const { return OperatingMode::Unspecified; }
  // How many bytes the filter makes available from `input`.
  virtual std::size_t BytesAvailable(SeekableByteStream* input) { return input->BytesAvailable(); }
  virtual ApplicabilityTestFn ApplicabilityTest() const { return test_; }
  virtual void SetApplicabilityTest(ApplicabilityTestFn test) { std::swap(test_, test); }

  // Transforms `length` bytes at `data` and stores the output length in *out_length.
  // Null or an output length of 0 is a failure. Otherwise the result is `data` itself
  // (filtered in place), the context's result buffer, or a new array made with new[],
  // which the caller releases with delete[] (ReleaseFilterResult).
  virtual void* FilterData(FilterContext* context, void* data, std::size_t length, std::size_t* out_length) = 0;

  // A new context for `item`, or null. A filter in ByteRanges mode must make
  // RangeFilterContext objects: anything else throws std::logic_error.
  std::unique_ptr<FilterContext> MakeFilterContext(std::shared_ptr<const ManifestItem> item) const;

  // Whether the filter applies to `item`.
  bool AppliesTo(const std::shared_ptr<const ManifestItem>& item) const { return ApplicabilityTest()(item); }

 protected:
  virtual std::unique_ptr<FilterContext> InnerMakeFilterContext(std::shared_ptr<const ManifestItem> item) const;

 private:
  ApplicabilityTestFn test_;
};

// Releases a FilterData result that is a separate array: not `data` (the input the
// filter worked on) and not the result buffer of `context`.
void ReleaseFilterResult(void* result, const void* data, const FilterContext* context);

}  // namespace vro
