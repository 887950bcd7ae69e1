#include "engine/filter/decompress_filter.h"

#include <zlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/vro_exception.h"

namespace vro::filter {
namespace {

constexpr std::uint32_t kDecompressFailed = 0xD1000027u;
constexpr std::size_t kBlock = 16384;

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

// Inflates the whole of `data` (zlib format with window bits 15, raw deflate with -15)
// into at most `limit` bytes: null for data that does not inflate to its end or would
// inflate beyond the limit. Memory grows with the real output only, so neither a forged
// length nor a bomb makes it allocate more than the data gives.
std::uint8_t* inflateBounded(void* data, std::size_t length, int window_bits, std::uint64_t limit,
                             std::size_t* outLength) {
  if (length > std::numeric_limits<uInt>::max()) return nullptr;
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return nullptr;
  std::vector<std::uint8_t> output;
  output.reserve(std::min<std::uint64_t>(std::uint64_t{length} * 4, limit));
  zs.next_in = static_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(length);
  std::uint8_t block[kBlock];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = block;
    zs.avail_out = kBlock;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const std::size_t produced = kBlock - zs.avail_out;
    if (output.size() + produced > limit) {
      rc = Z_BUF_ERROR;
      break;
    }
    output.insert(output.end(), block, block + produced);
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return nullptr;
  auto* out = new std::uint8_t[output.size() + 1]();
  std::memcpy(out, output.data(), output.size());
  *outLength = output.size();
  return out;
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
  // zlib data must fit the declared length; raw deflate (as OCF stores it) may be longer.
  if (auto* out = inflateBounded(data, length, 15, declared, outLength)) return out;
  if (auto* out = inflateBounded(data, length, -15, kMaxLength, outLength)) return out;
  *outLength = 0;
  if (throw_on_failure_) throw vro_exception(kDecompressFailed, "resource could not be decompressed");
  return nullptr;
}

}  // namespace vro::filter
