/*
 * Adapts filters written against IContentFilter to the engine's ContentFilter chains.
 * RegisterFilter installs a factory in the process-wide manager, and each call of that factory
 * wraps the one shared inner filter in a fresh FilterBridge. The bridge's accept test and
 * InnerMakeFilterContext both build an EncryptionMeta from the item through extractMeta. The inner
 * context is wrapped in FilterBridgeContext or FilterBridgeRangeContext, and FilterData unwraps it
 * again; for a range context it first copies in the engine's current byte range and source stream,
 * which reaches the inner filter through SeekableByteStreamAdapter.
 */
#include "engine/startup/filter_bridge.h"

#include "engine/startup/initialize_sdk.h"
#include "engine/filter/filter_manager.h"
#include "engine/package/encryption_info.h"
#include "engine/package/manifest_item.h"

namespace vro {

std::size_t SeekableByteStreamAdapter::ReadBytes(void* buffer, std::size_t length) {
  return stream_ ? stream_->ReadBytes(buffer, length) : 0;
}

std::size_t SeekableByteStreamAdapter::Seek(std::size_t offset, int whence) {
  if (!stream_) return 0;
  const auto dir = whence == 1 ? std::ios_base::cur : whence == 2 ? std::ios_base::end : std::ios_base::beg;
  return stream_->Seek(offset, dir);
}

std::size_t SeekableByteStreamAdapter::Position() const { return stream_ ? stream_->Position() : 0; }

// Measures by seeking: remember the position, seek to the end, then seek back so the position is
// unchanged. A stream at 3 of 10 bytes answers 10 and stays at 3.
std::size_t SeekableByteStreamAdapter::Size() {
  if (!stream_) return 0;
  const std::size_t position = Seek(0, 1);
  const std::size_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

bool SeekableByteStreamAdapter::IsOpen() const { return stream_ && stream_->IsOpen(); }

FilterBridge::FilterBridge(std::shared_ptr<filter::IContentFilter> inner, PropertyExtractor extractor)
    : ContentFilter([inner](std::shared_ptr<const ManifestItem> item) {
        return item != nullptr && inner->canHandle(extractMeta(item));
      }),
      inner_(std::move(inner)),
      extractor_(std::move(extractor)) {}

void FilterBridge::RegisterFilter(std::shared_ptr<filter::IContentFilter> filter, PropertyExtractor extractor) {
  if (!FilterManager::s_instance) InitializeSdk();
  FilterManager::s_instance->RegisterFilter(filter->name(), filter->priority(),
                                            [filter, extractor](std::shared_ptr<const Package>) {
                                              return std::make_shared<FilterBridge>(filter, extractor);
                                            });
}

filter::EncryptionMeta FilterBridge::extractMeta(std::shared_ptr<const ManifestItem> item) {
  filter::EncryptionMeta meta;
  if (!item) return meta;
  const auto info = item->GetEncryptionInfo();
  if (!info) return meta;
  meta.algorithm = info->Algorithm();
  meta.path = info->Path();
  meta.compressionMethod = info->CompressionMethod();
  meta.declaredLength = info->OriginalLength();
  // The media type is filled in only when the item has an encryption record.
  meta.mediaType = item->MediaType();
  return meta;
}

ContentFilter::OperatingMode FilterBridge::GetOperatingMode() const {
  return inner_->supportsRanges() ? OperatingMode::ByteRanges : OperatingMode::WholeData;
}

std::unique_ptr<FilterContext> FilterBridge::InnerMakeFilterContext(std::shared_ptr<const ManifestItem> item) const {
  filter::EncryptionMeta meta = extractMeta(item);
  if (extractor_) meta.properties = extractor_(item);
  std::unique_ptr<filter::IFilterContext> inner(inner_->makeContext(meta));
  if (!inner) return nullptr;
  if (inner->isRangeContext()) {
    return std::make_unique<FilterBridgeRangeContext>(
        std::unique_ptr<filter::IRangeFilterContext>(static_cast<filter::IRangeFilterContext*>(inner.release())));
  }
  return std::make_unique<FilterBridgeContext>(std::move(inner));
}

void* FilterBridge::FilterData(FilterContext* context, void* data, std::size_t length, std::size_t* outLength) {
  if (!context || !outLength) return nullptr;
  *outLength = 0;
  filter::IFilterContext* inner = nullptr;
  if (auto* ranged = dynamic_cast<FilterBridgeRangeContext*>(context)) {
    const ByteRange& range = ranged->GetByteRange();
    ranged->inner->setByteRange({range.location, range.length});
    // Dropping the last call's adapter first means a call without a source stream hands the inner
    // context null, not an adapter over an earlier stream.
    ranged->source.reset();
    if (SeekableByteStream* source = ranged->GetSeekableByteStream()) {
      ranged->source = std::make_unique<SeekableByteStreamAdapter>(source);
    }
    ranged->inner->setSourceStream(ranged->source.get());
    inner = ranged->inner.get();
  } else if (auto* plain = dynamic_cast<FilterBridgeContext*>(context)) {
    inner = plain->inner.get();
  }
  if (!inner) return nullptr;
  return inner_->filterData(inner, data, length, outLength);
}

}  // namespace vro
