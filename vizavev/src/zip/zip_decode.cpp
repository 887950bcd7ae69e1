#include "zip/zip_decode.h"

#include <algorithm>
#include <vector>

#include "zip/zip_output.h"
#include "zip/zip_stream.h"

namespace vizavev::zip {
namespace {

constexpr size_t kInputChunk = 256u << 10;

const char kTooLong[] = "read error: entry data is longer than its recorded size";
const char kTooShort[] = "read error: entry data is shorter than its recorded size";

Result<std::string> read_stored(const File& file, uint64_t offset, const Entry& entry) {
  if (entry.compressed_size != entry.size)
    return err(entry.compressed_size > entry.size ? kTooLong : kTooShort);
  std::string out(entry.size, '\0');
  if (auto s = file.read_at(offset, out.data(), out.size()); !s) return s.take_error();
  return out;
}

// Feeds the compressed bytes to `decoder` in chunks. Once the output holds the recorded
// size, the decoder gets a one-byte probe: any byte there means the data is too long.
Result<std::string> run(StreamDecoder& decoder, const File& file, uint64_t offset, const Entry& entry) {
  Output out(entry.size);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(entry.compressed_size, kInputChunk)));
  std::span<const uint8_t> in;
  uint64_t left = entry.compressed_size;
  for (;;) {
    if (in.empty() && left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      if (auto s = file.read_at(offset, chunk.data(), n); !s) return s.take_error();
      offset += n;
      left -= n;
      in = {chunk.data(), n};
    }
    uint8_t probe;
    std::span<uint8_t> room = out.room();
    const bool full = room.empty();
    if (full) room = {&probe, 1};
    const size_t in_before = in.size(), room_before = room.size();
    auto ended = decoder.step(in, room, left == 0);
    if (!ended) return ended.take_error();
    const size_t produced = room_before - room.size();
    if (full && produced > 0) return err(kTooLong);
    out.commit(produced);
    if (*ended) break;
    if (produced == 0 && in.size() == in_before && (left == 0 || !in.empty()))
      return err(out.size() < entry.size ? kTooShort : "read error: compressed data is truncated");
  }
  if (out.size() < entry.size) return err(kTooShort);
  return std::move(out).take();
}

}  // namespace

Result<std::string> decompress(const File& file, uint64_t data_offset, const Entry& entry) {
  Result<std::unique_ptr<StreamDecoder>> decoder = err("");
  switch (entry.method) {
    case 0:
      return read_stored(file, data_offset, entry);
    case 8:
      decoder = make_inflate_decoder();
      break;
    default:
      return err("unsupported compression method " + std::to_string(entry.method));
  }
  if (!decoder) return decoder.take_error();
  return run(**decoder, file, data_offset, entry);
}

}  // namespace vizavev::zip
