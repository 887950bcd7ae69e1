#include "engine/filter/decompress_filter.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "base/book_limits.h"
#include "engine/errors/vro_exception.h"

namespace vro::filter {
namespace {

constexpr std::uint32_t kDecompressFailed = 0xD1000027u;

class DecompressContext : public IFilterContext {
 public:
  explicit DecompressContext(std::uint64_t declared) : declared_length(declared) {}
  std::uint64_t declared_length;
};

// OriginalLength as a number; 0 for a missing, non-numeric or out-of-range text, which the
// filter then refuses.
std::uint64_t declaredLength(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

// The first block output is inflated into; each next one doubles it, up to the declared
// length.
constexpr std::size_t kFirstBlock = 64 * 1024;

// Inflates the whole of `data` (zlib format with window bits 15, raw deflate with -15)
// into exactly `declared` bytes: null for data that does not inflate to its end, or to
// another length. The output grows with what really comes out, so neither a forged
// length nor a bomb costs more than the data gives; inflating stops at the first byte
// beyond the declared length.
std::uint8_t* inflateExactly(void* data, std::size_t length, int window_bits, std::uint64_t declared,
                             std::size_t* outLength) {
  if (length > std::numeric_limits<uInt>::max()) return nullptr;
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return nullptr;
  const std::unique_ptr<z_stream, int (*)(z_stream*)> ended(&zs, inflateEnd);
  zs.next_in = static_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(length);
  std::unique_ptr<std::uint8_t[]> output;
  std::size_t capacity = 0;
  std::size_t size = 0;
  const auto wipe = [&] {
    if (output) std::memset(output.get(), 0, size);
  };
  for (;;) {
    if (size == capacity && capacity < declared) {
      const auto grown =
          static_cast<std::size_t>(std::min<std::uint64_t>(declared, std::max(kFirstBlock, capacity * 2)));
      std::unique_ptr<std::uint8_t[]> next(new std::uint8_t[grown]);
      if (size != 0) std::memcpy(next.get(), output.get(), size);
      wipe();
      output = std::move(next);
      capacity = grown;
    }
    // Once the declared length is reached, one byte more may only show that the data ends.
    std::uint8_t beyond = 0;
    const bool full = size == capacity;
    zs.next_out = full ? &beyond : output.get() + size;
    zs.avail_out = full ? 1
                        : static_cast<uInt>(std::min<std::size_t>(capacity - size, std::numeric_limits<uInt>::max()));
    const uInt room = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = room - zs.avail_out;
    if (full && produced != 0) break;  // longer than declared
    size += produced;
    if (rc == Z_STREAM_END) {
      if (size != declared) break;  // shorter than declared
      *outLength = size;
      return output.release();
    }
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && zs.avail_in == 0)) break;
  }
  wipe();
  return nullptr;
}

}  // namespace

bool isDeflateCompressed(const EncryptionMeta& meta) {
  return !meta.compressionMethod.empty() && std::strtoll(meta.compressionMethod.c_str(), nullptr, 10) == 8;
}

bool DecompressFilterVireo::canHandle(const EncryptionMeta& meta) const { return isDeflateCompressed(meta); }

IFilterContext* DecompressFilterVireo::makeContext(const EncryptionMeta& meta) const {
  return new DecompressContext(declaredLength(meta.declaredLength));
}

void* DecompressFilterVireo::filterData(IFilterContext* context, void* data, std::size_t length,
                                        std::size_t* outLength) {
  auto* decompress = dynamic_cast<DecompressContext*>(context);
  if (!decompress || !data || !outLength) return nullptr;
  *outLength = 0;
  const std::uint64_t declared = decompress->declared_length;
  if (declared < 1 || declared > kMaxLength) return nullptr;
  // The rule every reader of a book applies, before anything is inflated.
  if (!base::check_expansion(declared, length).ok()) return nullptr;
  // Either form must inflate to the declared length exactly: a resource longer or shorter
  // than its declaration is damaged, not to be cut or served short.
  if (auto* out = inflateExactly(data, length, 15, declared, outLength)) return out;
  if (auto* out = inflateExactly(data, length, -15, declared, outLength)) return out;
  *outLength = 0;
  if (throw_on_failure_) throw vro_exception(kDecompressFailed, "resource could not be decompressed");
  return nullptr;
}

}  // namespace vro::filter
