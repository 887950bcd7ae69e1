// Pads encrypted resources that are not deflate-compressed with 17 to 32 filler bytes,
// ending on a multiple of 16: spaces for textual media types, zero bytes otherwise.
#pragma once

#include "engine/filter/content_filter_interface.h"

namespace vro::filter {

class TransformFilterVireo : public IContentFilter {
 public:
  bool canHandle(const EncryptionMeta& meta) const override;
  IFilterContext* makeContext(const EncryptionMeta& meta) const override;
  void* filterData(IFilterContext* context, void* data, std::size_t length, std::size_t* outLength) override;
  unsigned int priority() const override { return 700; }
  const char* name() const override { return "Transform Filter Vireo"; }
};

}  // namespace vro::filter
