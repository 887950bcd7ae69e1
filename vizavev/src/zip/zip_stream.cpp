/*
 * Adapts zlib, libbz2, liblzma and libzstd to the one StreamDecoder step interface. Each step
 * points the library at the fronts of the two spans, calls it once, shrinks the spans by what it
 * consumed and produced, and maps its return code to ended, not yet ended, or an error message.
 * The factories build a decoder, run its library setup, and hand it out only when that succeeded.
 * Callers keep calling step with more input or room until it returns true.
 */
#include "vizavev/zip/zip_stream.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "vizavev/zip/zip_format.h"

namespace vizavev::zip {
namespace {

// Marks `used` bytes at the front of a span as consumed.
template <class T>
void drop_front(std::span<T>& s, size_t used) {
  s = s.subspan(used);
}

// Libraries count in unsigned int; larger spans are fed in turns.
unsigned clamp_uint(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

class InflateDecoder final : public StreamDecoder {
 public:
  ~InflateDecoder() override { inflateEnd(&z_); }

  base::Status init() {
    // Negative window bits select raw deflate with no zlib header or checksum, as ZIP stores it.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return base::err("cannot start the deflate decoder");
    return {};
  }

  base::Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool) override {
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = clamp_uint(in.size());
    z_.next_out = out.data();
    z_.avail_out = clamp_uint(out.size());
    // zlib counts avail_in and avail_out down, so the amounts given are kept to work out what was
    // used.
    const unsigned in_given = z_.avail_in, out_given = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    drop_front(in, in_given - z_.avail_in);
    drop_front(out, out_given - z_.avail_out);
    if (rc == Z_STREAM_END) return true;
    // Z_BUF_ERROR only means no progress was possible with these buffers; the caller supplies more
    // input or room and steps again.
    if (rc == Z_OK || rc == Z_BUF_ERROR) return false;
    return base::err(std::string("invalid deflate data: ") + (z_.msg ? z_.msg : "decoder error"));
  }

 private:
  z_stream z_{};
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  ~Bzip2Decoder() override {
    // started_ keeps BZ2_bzDecompressEnd from running on a stream whose setup never succeeded.
    if (started_) BZ2_bzDecompressEnd(&s_);
  }

  base::Status init() {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) return base::err("cannot start the bzip2 decoder");
    started_ = true;
    return {};
  }

  base::Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool) override {
    s_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    s_.avail_in = clamp_uint(in.size());
    s_.next_out = reinterpret_cast<char*>(out.data());
    s_.avail_out = clamp_uint(out.size());
    const unsigned in_given = s_.avail_in, out_given = s_.avail_out;
    const int rc = BZ2_bzDecompress(&s_);
    drop_front(in, in_given - s_.avail_in);
    drop_front(out, out_given - s_.avail_out);
    if (rc == BZ_STREAM_END) return true;
    if (rc == BZ_OK) return false;
    return base::err("invalid bzip2 data (error " + std::to_string(rc) + ")");
  }

 private:
  bz_stream s_{};
  bool started_ = false;
};

// liblzma's decoders (LZMA1 raw and .xz) share the stepping.
class LzmaStreamDecoder final : public StreamDecoder {
 public:
  ~LzmaStreamDecoder() override { lzma_end(&s_); }

  base::Status init_raw(std::span<const uint8_t, 5> props, uint64_t size, bool end_marker) {
    // The first property byte packs lc + 9 * (lp + 5 * pb); 93, for one, gives lc 3, lp 0 and pb
    // 2. Values from 225 up are refused.
    unsigned d = props[0];
    if (d >= 9 * 5 * 5) return base::err("invalid LZMA properties");
    lzma_options_lzma opt{};
    opt.lc = d % 9;
    d /= 9;
    opt.lp = d % 5;
    opt.pb = d / 5;
    // The dictionary never needs to exceed the output, so a forged size costs no memory.
    const uint32_t dict = get32(props.data() + 1);
    // A 64 MiB dictionary with a 1000-byte size gives LZMA_DICT_SIZE_MIN, as does any size below
    // that minimum.
    opt.dict_size = static_cast<uint32_t>(std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(dict, size)));
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // UINT64_MAX leaves the size unknown, so the decoder runs until the end marker; otherwise it
    // stops after exactly `size` bytes.
    const uint64_t known = end_marker ? UINT64_MAX : size;
    opt.ext_size_low = static_cast<uint32_t>(known);
    opt.ext_size_high = static_cast<uint32_t>(known >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&s_, filters) != LZMA_OK) return base::err("invalid LZMA properties");
    return {};
  }

  base::Status init_xz() {
    // Flags 0 decode a single .xz stream within kXzMemoryLimit, past which lzma_code reports
    // LZMA_MEMLIMIT_ERROR.
    if (lzma_stream_decoder(&s_, kXzMemoryLimit, 0) != LZMA_OK) return base::err("cannot start the XZ decoder");
    return {};
  }

  base::Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool in_end) override {
    s_.next_in = in.data();
    s_.avail_in = in.size();
    s_.next_out = out.data();
    s_.avail_out = out.size();
    const lzma_ret rc = lzma_code(&s_, in_end ? LZMA_FINISH : LZMA_RUN);
    // liblzma's counts are size_t, so unlike the zlib and bzip2 steppers the whole spans are given
    // and nothing is clamped.
    drop_front(in, in.size() - s_.avail_in);
    drop_front(out, out.size() - s_.avail_out);
    switch (rc) {
      case LZMA_STREAM_END:
        return true;
      case LZMA_OK:
      // LZMA_BUF_ERROR means no progress was possible this call; like LZMA_OK it leaves the stream
      // running.
      case LZMA_BUF_ERROR:
        return false;
      case LZMA_MEMLIMIT_ERROR:
        return base::err("LZMA data needs too much memory");
      default:
        return base::err("invalid LZMA data (error " + std::to_string(rc) + ")");
    }
  }

 private:
  // Enough for the largest dictionary the xz presets use (64 MiB) with room to spare.
  static constexpr uint64_t kXzMemoryLimit = 256u << 20;
  lzma_stream s_ = LZMA_STREAM_INIT;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

  base::Status init() {
    d_ = ZSTD_createDStream();
    if (!d_) return base::err("cannot start the Zstandard decoder");
    return {};
  }

  // Frames may follow one another; the data ends after a complete frame at input's end.
  base::Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool in_end) override {
    // pos starts at zero in both buffers, so after the call it is the count consumed and produced.
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    ZSTD_outBuffer dst{out.data(), out.size(), 0};
    const size_t rc = ZSTD_decompressStream(d_, &dst, &src);
    if (ZSTD_isError(rc)) return base::err(std::string("invalid Zstandard data: ") + ZSTD_getErrorName(rc));
    drop_front(in, src.pos);
    drop_front(out, dst.pos);
    // A return of 0 means a frame was fully decoded and flushed. The flag changes only on calls
    // that moved data, so an idle call cannot clear a finished frame, while input from a following
    // frame clears it again.
    if (src.pos > 0 || dst.pos > 0) frame_done_ = rc == 0;
    // With a frame finished but input still left or more to come, another frame may follow, so the
    // step reports not ended.
    return frame_done_ && in.empty() && in_end;
  }

 private:
  ZSTD_DStream* d_ = nullptr;
  bool frame_done_ = false;
};

// Calls the decoder's init and upcasts it; on failure the error is returned and the decoder is
// destroyed here.
template <class D>
base::Result<std::unique_ptr<StreamDecoder>> started(std::unique_ptr<D> d) {
  TRY(d->init());
  return std::unique_ptr<StreamDecoder>(std::move(d));
}

}  // namespace

base::Result<std::unique_ptr<StreamDecoder>> make_inflate_decoder() {
  return started(std::make_unique<InflateDecoder>());
}

base::Result<std::unique_ptr<StreamDecoder>> make_bzip2_decoder() {
  return started(std::make_unique<Bzip2Decoder>());
}

base::Result<std::unique_ptr<StreamDecoder>> make_lzma_decoder(std::span<const uint8_t, 5> properties, uint64_t size,
                                                               bool end_marker) {
  // LzmaStreamDecoder has init_raw and init_xz instead of init, so its two factories set it up
  // themselves.
  auto d = std::make_unique<LzmaStreamDecoder>();
  TRY(d->init_raw(properties, size, end_marker));
  return std::unique_ptr<StreamDecoder>(std::move(d));
}

base::Result<std::unique_ptr<StreamDecoder>> make_xz_decoder() {
  auto d = std::make_unique<LzmaStreamDecoder>();
  TRY(d->init_xz());
  return std::unique_ptr<StreamDecoder>(std::move(d));
}

base::Result<std::unique_ptr<StreamDecoder>> make_zstd_decoder() { return started(std::make_unique<ZstdDecoder>()); }

}  // namespace vizavev::zip
