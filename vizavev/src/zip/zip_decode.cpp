/*
 * Decompresses one entry's data, chosen by its method number, into a string of the recorded size.
 * Stored data is read as it is. Streaming decoders are driven by run, which reads the compressed
 * span in chunks and writes into an Output sized to the recorded size. Deflate64 and PPMd go
 * through run_whole, which reads the whole compressed span into memory first. Output that would
 * pass the recorded size fails as soon as one byte too many appears, and output short of it fails
 * once the decoder ends; checking the CRC is left to the caller.
 */
#include "vizavev/zip/zip_decode.h"

#include <algorithm>
#include <vector>

#include "vizavev/zip/zip_deflate64.h"
#include "vizavev/zip/zip_output.h"
#include "vizavev/zip/zip_ppmd.h"
#include "vizavev/zip/zip_stream.h"

namespace vizavev::zip {
namespace {

// Upper bound on each read of compressed input. The buffer is smaller for shorter data: a 100-byte
// entry allocates 100 bytes, and a 1 MiB one is read in four chunks.
constexpr size_t kInputChunk = 256u << 10;
constexpr size_t kLzmaHeaderSize = 9;  // version (2), properties size (2), properties (5)
// Bit 1 of the general-purpose flags; read_lzma tells the LZMA decoder whether it is set.
constexpr uint16_t kLzmaEndMarkerFlag = 1 << 1;

const char kTooLong[] = "read error: entry data is longer than its recorded size";
const char kTooShort[] = "read error: entry data is shorter than its recorded size";

// Where an entry's compressed bytes lie in the file.
struct Span {
  uint64_t offset;
  uint64_t length;
};

base::Result<std::string> read_stored(const File& file, Span data, uint64_t size) {
  // Stored data must be exactly the recorded size, because no decoder runs afterwards that could
  // catch a mismatch.
  if (data.length != size) return base::err(data.length > size ? kTooLong : kTooShort);
  std::string out(size, '\0');
  TRY(file.read_at(data.offset, out.data(), out.size()));
  return out;
}

// Feeds the compressed bytes to `decoder` in chunks. Once the output holds the recorded
// size, the decoder gets a one-byte probe: any byte there means the data is too long.
base::Result<std::string> run(base::Result<std::unique_ptr<StreamDecoder>> started, const File& file, Span data,
                              uint64_t size) {
  if (!started) return started.take_error();
  StreamDecoder& decoder = **started;
  Output out(size);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(data.length, kInputChunk)));
  std::span<const uint8_t> in;
  uint64_t offset = data.offset, left = data.length;
  for (;;) {
    if (in.empty() && left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      TRY(file.read_at(offset, chunk.data(), n));
      offset += n;
      left -= n;
      in = {chunk.data(), n};
    }
    uint8_t probe;
    // When the output is full, the decoder still gets one byte of room. Any byte produced there
    // proves the data runs past the recorded size; a decoder at its real end produces nothing and
    // reports that it ended.
    std::span<uint8_t> room = out.room();
    const bool full = room.empty();
    if (full) room = {&probe, 1};
    const size_t in_before = in.size(), room_before = room.size();
    // The third argument tells the decoder that no input will follow `in`.
    TRY_ASSIGN(const bool ended, decoder.step(in, room, left == 0));
    const size_t produced = room_before - room.size();
    if (full && produced > 0) return base::err(kTooLong);
    out.commit(produced);
    if (ended) break;
    // No output and no input taken means the decoder is stuck: either all input is read, or bytes
    // remain that it will not take. With `in` empty and more in the file, the next turn reads
    // another chunk instead.
    if (produced == 0 && in.size() == in_before && (left == 0 || !in.empty()))
      return base::err("read error: compressed data is truncated");
  }
  if (out.size() < size) return base::err(kTooShort);
  return std::move(out).take();
}

// Decoders without a streaming interface take the whole compressed data at once.
template <class Decode>
base::Result<std::string> run_whole(Decode decode, const File& file, Span data, uint64_t size) {
  std::vector<uint8_t> in(data.length);
  TRY(file.read_at(data.offset, in.data(), in.size()));
  Output out(size);
  TRY(decode(std::span<const uint8_t>(in), out));
  if (out.size() < size) return base::err(kTooShort);
  return std::move(out).take();
}

// Method 14: the ZIP LZMA header, then raw LZMA1 data.
base::Result<std::string> read_lzma(const File& file, Span data, const Entry& entry) {
  if (data.length < kLzmaHeaderSize) return base::err("invalid LZMA data: header missing");
  uint8_t header[kLzmaHeaderSize];
  TRY(file.read_at(data.offset, header, sizeof header));
  // Bytes 2 and 3 hold the properties size, lowest byte first. Only 5 is accepted, and those
  // properties are bytes 4 to 8; the decoder starts on the data after the 9-byte header.
  if ((header[2] | header[3] << 8) != 5) return base::err("invalid LZMA data: unexpected properties size");
  return run(make_lzma_decoder(std::span<const uint8_t, 5>(header + 4, 5), entry.size,
                               (entry.flags & kLzmaEndMarkerFlag) != 0),
             file, {data.offset + kLzmaHeaderSize, data.length - kLzmaHeaderSize}, entry.size);
}

}  // namespace

base::Result<std::string> decompress(const File& file, uint64_t data_offset, const Entry& entry) {
  const Span data{data_offset, entry.compressed_size};
  // The compressed span is always compressed_size bytes starting at data_offset, whatever the
  // method.
  switch (entry.method) {
    case 0:
      return read_stored(file, data, entry.size);
    case 8:
      return run(make_inflate_decoder(), file, data, entry.size);
    case 9:
      return run_whole(inflate64, file, data, entry.size);
    case 12:
      return run(make_bzip2_decoder(), file, data, entry.size);
    case 14:
      return read_lzma(file, data, entry);
    case 93:
      return run(make_zstd_decoder(), file, data, entry.size);
    case 95:
      return run(make_xz_decoder(), file, data, entry.size);
    case 98:
      return run_whole(decode_ppmd, file, data, entry.size);
    default:
      return base::err("unsupported compression method " + std::to_string(entry.method));
  }
}

}  // namespace vizavev::zip
