#include "zip/zip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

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

  Status init() {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return err("cannot start the deflate decoder");
    return {};
  }

  Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool) override {
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = clamp_uint(in.size());
    z_.next_out = out.data();
    z_.avail_out = clamp_uint(out.size());
    const unsigned in_given = z_.avail_in, out_given = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    drop_front(in, in_given - z_.avail_in);
    drop_front(out, out_given - z_.avail_out);
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return false;
    return err(std::string("invalid deflate data: ") + (z_.msg ? z_.msg : "decoder error"));
  }

 private:
  z_stream z_{};
};

template <class D>
Result<std::unique_ptr<StreamDecoder>> started(std::unique_ptr<D> d) {
  if (auto s = d->init(); !s) return s.take_error();
  return std::unique_ptr<StreamDecoder>(std::move(d));
}

}  // namespace

Result<std::unique_ptr<StreamDecoder>> make_inflate_decoder() {
  return started(std::make_unique<InflateDecoder>());
}

}  // namespace vizavev::zip
