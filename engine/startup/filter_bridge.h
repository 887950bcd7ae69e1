// Puts filters written against the per-resource record (IContentFilter) into the
// engine's filter chains: a FilterBridge is a ContentFilter that asks its inner filter
// whether it applies, makes the inner filter's context and runs it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/model/pointer_type.h"
#include "engine/filter/content_filter.h"
#include "engine/filter/content_filter_interface.h"
#include "engine/io/byte_stream.h"

namespace vro {

// The seekable-stream interface over an engine stream it does not own (null allowed:
// every operation then answers 0 or false).
class SeekableByteStreamAdapter : public io::ISeekableByteStream {
 public:
  explicit SeekableByteStreamAdapter(SeekableByteStream* stream) : stream_(stream) {}

  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  // whence 1 from the current position, 2 from the end, anything else from the start.
  std::size_t Seek(std::size_t offset, int whence) override;
  std::size_t Position() const override;
  std::size_t Size() override;
  bool IsOpen() const override;

 private:
  SeekableByteStream* stream_;
};

class FilterBridge : public ContentFilter, public PointerType<FilterBridge> {
 public:
  using PropertyExtractor = std::function<std::map<std::string, std::string>(std::shared_ptr<const ManifestItem>)>;

  // `extractor` (may be empty) supplies the record's further properties for contexts.
  FilterBridge(std::shared_ptr<filter::IContentFilter> inner, PropertyExtractor extractor);

  // Registers `filter` with the process-wide filter manager under its own name and
  // priority; every package's chain gets its own bridge around the one filter. Starts
  // the engine first when it has not started, so the manager exists.
  static void RegisterFilter(std::shared_ptr<filter::IContentFilter> filter, PropertyExtractor extractor);

  // What the item's encryption record and the item say about it; empty for a null item
  // or one without a record.
  static filter::EncryptionMeta extractMeta(std::shared_ptr<const ManifestItem> item);

  // ByteRanges when the inner filter serves ranges, else WholeData.
  OperatingMode GetOperatingMode() const override;
  void* FilterData(FilterContext* context, void* data, std::size_t length, std::size_t* outLength) override;

 protected:
  std::unique_ptr<FilterContext> InnerMakeFilterContext(std::shared_ptr<const ManifestItem> item) const override;

 private:
  std::shared_ptr<filter::IContentFilter> inner_;
  PropertyExtractor extractor_;
};

// Owns the inner filter's plain context.
class FilterBridgeContext : public FilterContext {
 public:
  explicit FilterBridgeContext(std::unique_ptr<filter::IFilterContext> inner) : inner(std::move(inner)) {}
  std::unique_ptr<filter::IFilterContext> inner;
};

// Owns the inner filter's range context and the adapter over the source stream of the
// current FilterData call.
class FilterBridgeRangeContext : public RangeFilterContext {
 public:
  explicit FilterBridgeRangeContext(std::unique_ptr<filter::IRangeFilterContext> inner) : inner(std::move(inner)) {}
  std::unique_ptr<filter::IRangeFilterContext> inner;
  std::unique_ptr<SeekableByteStreamAdapter> source;
};

}  // namespace vro
