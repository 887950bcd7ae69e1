/*
 * Pads the data of resources that carry an encryption algorithm and are not deflate-compressed.
 * The context made for each resource records whether its media type looks textual. filterData
 * copies the data into a new zero-filled buffer, which ends on a multiple of 16 after 17 to 32
 * bytes of padding. The padding is spaces for textual types and stays zero otherwise.
 */
#include "engine/filter/transform_filter.h"

#include <cstring>

#include "engine/filter/decompress_filter.h"

namespace vro::filter {
namespace {

class TransformContext : public IFilterContext {
 public:
  explicit TransformContext(bool spaces) : pad_with_spaces(spaces) {}
  bool pad_with_spaces;
};

bool isTextual(const std::string& media_type) {
  if (media_type.empty()) return false;
  // This is a substring match, so types such as "application/xhtml+xml" or "image/svg+xml" count
  // as textual.
  for (const char* word : {"xhtml", "html", "/css", "javascript", "xml", "svg"}) {
    if (media_type.find(word) != std::string::npos) return true;
  }
  return media_type.starts_with("text/");
}

}  // namespace

bool TransformFilterVireo::canHandle(const EncryptionMeta& meta) const {
  return !meta.algorithm.empty() && !isDeflateCompressed(meta);
}

IFilterContext* TransformFilterVireo::makeContext(const EncryptionMeta& meta) const {
  return new TransformContext(isTextual(meta.mediaType));
}

void* TransformFilterVireo::filterData(IFilterContext* context, void* data, std::size_t length,
                                       std::size_t* outLength) {
  auto* transform = dynamic_cast<TransformContext*>(context);
  if (!transform || !data || !outLength) return nullptr;
  // A length of 10 gives a pad of 22 and 32 bytes out. A length of 32 gives a pad of 32 and 64
  // bytes out.
  const std::size_t pad = 32 - length % 16;
  // The () zero-fills the buffer, so non-textual padding is zero bytes. The extra byte past
  // outLength is also zero.
  auto* out = new std::uint8_t[length + pad + 1]();
  std::memcpy(out, data, length);
  if (transform->pad_with_spaces) std::memset(out + length, ' ', pad);
  *outLength = length + pad;
  return out;
}

}  // namespace vro::filter
