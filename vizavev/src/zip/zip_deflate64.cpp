/*
 * Decodes Deflate64 data, held whole in memory, into a bounded Output. inflate64 makes an Inflater
 * that reads blocks until the one marked last; each block is stored, uses the fixed codes, or uses
 * codes sent in the block. Bits are taken lowest first through a 64-bit buffer filled a byte at a
 * time. Huffman symbols are decoded bit by bit from the canonical counts that build makes. Every
 * output byte goes through put or copy, which fail at once when the Output has no room left. The
 * tables differ from Deflate's in the last length code and in distance codes 30 and 31.
 */
#include "vizavev/zip/zip_deflate64.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vizavev::zip {
namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 288;
constexpr int kMaxDistanceCodes = 32;

// Length codes 257 to 285. The last one, unlike Deflate's fixed 258, takes 16 extra bits above 3,
// so one match may copy 3 to 65538 bytes.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Codes 30 and 31 (bases 32769 and 49153, 14 extra bits each) reach back up to 65536 bytes.
constexpr std::array<uint32_t, 32> kDistanceBase = {1,    2,    3,    4,     5,     7,     9,     13,
                                                    17,   25,   33,   49,    65,    97,    129,   193,
                                                    257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                                    4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
  // count[0] also gathers the unused symbols, which build and decode skip. symbol is sized for the
  // literal alphabet, so one type serves both codes.
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, kMaxLiteralCodes> symbol{};
};

// Builds `h` from code lengths; an over-subscribed set fails, an incomplete one is kept
// (its unused codes fail when met).
bool build(Huffman& h, const uint8_t* lengths, int n) {
  h.count.fill(0);
  // Starting from one empty code, each length doubles the codes still free and takes away those
  // used. Below zero means more codes are asked for than that many bits can hold.
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - h.count[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 1> offset{};
  // offset[len] is where the symbols of length len begin in code order. Placing them in symbol
  // order within each length gives the canonical code.
  for (int len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + h.count[len];
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  return true;
}

class Inflater {
 public:
  Inflater(std::span<const uint8_t> in, Output& out) : in_(in), out_(out) {}

  base::Status run() {
    for (bool last = false; !last;) {
      if (!need(3)) return truncated();
      last = take(1) != 0;
      base::Status s;
      switch (take(2)) {
        case 0:
          s = stored_block();
          break;
        case 1:
          s = fixed_block();
          break;
        case 2:
          s = dynamic_block();
          break;
        default:
          return base::err("invalid Deflate64 data: invalid block type");
      }
      if (!s) return s;
    }
    return {};
  }

 private:
  static base::Error truncated() { return base::err("invalid Deflate64 data: unexpected end of data"); }
  static base::Error too_long() { return base::err("read error: entry data is longer than its recorded size"); }

  // Loads at least `n` (<= 32) bits; false at the end of the input.
  bool need(int n) {
    while (bit_count_ < n) {
      if (pos_ == in_.size()) return false;
      // Before a load, at most 31 bits are buffered, so the 64-bit buffer cannot overflow.
      bits_ |= uint64_t{in_[pos_++]} << bit_count_;
      bit_count_ += 8;
    }
    return true;
  }
  uint32_t take(int n) {
    // Callers load the bits first with need. n may be 0, for a length or distance with no extra
    // bits, and then the result is 0.
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    bit_count_ -= n;
    return v;
  }
  base::Result<uint32_t> read_bits(int n) {
    if (!need(n)) return truncated();
    return take(n);
  }

  // Decodes one symbol, bit by bit, from the canonical code `h`.
  base::Result<int> decode(const Huffman& h) {
    // Codes are packed highest bit first, so each new bit goes below the code so far. `first` is
    // the first code of the current length and `index` is where its symbols start. With count[1]=1
    // and count[2]=2, bit 0 gives symbol[0], and bits 1 then 1 give code 3, which is symbol[1 + 3
    // - 2].
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      if (!need(1)) return truncated();
      code |= static_cast<int>(take(1));
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return base::err("invalid Deflate64 data: invalid Huffman code");
  }

  base::Status put(uint8_t byte) {
    std::span<uint8_t> room = out_.room();
    if (room.empty()) return too_long();
    room[0] = byte;
    out_.commit(1);
    return {};
  }

  // Copies `length` bytes from `distance` back; overlapping copies repeat the pattern.
  base::Status copy(uint32_t distance, uint32_t length) {
    // Distances are checked against all output so far, not a window, because the whole entry stays
    // in the Output.
    if (distance > out_.size()) return base::err("invalid Deflate64 data: distance too far back");
    while (length > 0) {
      std::span<uint8_t> room = out_.room();
      if (room.empty()) return too_long();
      const size_t n = std::min<size_t>(length, room.size());
      // The source is taken relative to room(), which is assumed to begin right after the
      // committed bytes. Copying forward one byte at a time lets a copy read bytes it has just
      // written: distance 1 and length 4 after "a" give "aaaa".
      const uint8_t* from = room.data() - distance;
      for (size_t i = 0; i < n; ++i) room[i] = from[i];
      out_.commit(n);
      length -= static_cast<uint32_t>(n);
    }
    return {};
  }

  base::Status stored_block() {
    // A stored block starts at the next byte boundary. The leftover bits of the current byte are
    // dropped, and whole bytes already buffered are still read through read_bits.
    bits_ >>= bit_count_ % 8;
    bit_count_ -= bit_count_ % 8;
    TRY_ASSIGN(const uint32_t len, read_bits(16));
    TRY_ASSIGN(const uint32_t nlen, read_bits(16));
    // NLEN must be the one's complement of LEN; for example, LEN 5 needs NLEN 0xfffa.
    if (len != (~nlen & 0xffff)) return base::err("invalid Deflate64 data: stored block length mismatch");
    for (uint32_t i = 0; i < len; ++i) {
      TRY_ASSIGN(const uint32_t b, read_bits(8));
      TRY(put(static_cast<uint8_t>(b)));
    }
    return {};
  }

  base::Status codes(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      TRY_ASSIGN(const int sym, decode(literals));
      if (sym < 256) {
        TRY(put(static_cast<uint8_t>(sym)));
        continue;
      }
      if (sym == 256) return {};
      // Symbols 286 and 287 exist in the fixed code but have no length entry.
      const int li = sym - 257;
      if (li >= static_cast<int>(kLengthBase.size())) return base::err("invalid Deflate64 data: invalid length code");
      TRY_ASSIGN(const uint32_t extra, read_bits(kLengthExtra[li]));
      const uint32_t length = kLengthBase[li] + extra;
      TRY_ASSIGN(const int di, decode(distances));
      if (di >= kMaxDistanceCodes) return base::err("invalid Deflate64 data: invalid distance code");
      TRY_ASSIGN(const uint32_t dextra, read_bits(kDistanceExtra[di]));
      TRY(copy(kDistanceBase[di] + dextra, length));
    }
  }

  base::Status fixed_block() {
    // The fixed codes are built once, on first use, and shared by every Inflater. Each of the 32
    // distance codes gets 5 bits.
    static const std::pair<Huffman, Huffman> fixed = [] {
      std::array<uint8_t, kMaxLiteralCodes> lengths{};
      for (int i = 0; i < kMaxLiteralCodes; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      std::pair<Huffman, Huffman> t;
      build(t.first, lengths.data(), kMaxLiteralCodes);
      lengths.fill(5);
      build(t.second, lengths.data(), kMaxDistanceCodes);
      return t;
    }();
    return codes(fixed.first, fixed.second);
  }

  base::Status dynamic_block() {
    // HLIT, HDIST and HCLEN come as 5, 5 and 4 bits. ndist may reach 32.
    if (!need(14)) return truncated();
    const int nlen = static_cast<int>(take(5)) + 257;
    const int ndist = static_cast<int>(take(5)) + 1;
    const int ncode = static_cast<int>(take(4)) + 4;
    if (nlen > 286) return base::err("invalid Deflate64 data: too many length codes");
    // Code-length code lengths arrive in this fixed order. Those not sent stay 0 from the
    // initialiser.
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[kMaxLiteralCodes + kMaxDistanceCodes] = {};
    for (int i = 0; i < ncode; ++i) {
      TRY_ASSIGN(const uint32_t v, read_bits(3));
      lengths[kOrder[i]] = static_cast<uint8_t>(v);
    }
    Huffman lencode;
    if (!build(lencode, lengths, 19)) return base::err("invalid Deflate64 data: invalid code lengths code");
    // Literal and distance lengths are read as one run, so a repeat may cross from one into the
    // other. Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18
    // writes 11 to 138 zeros.
    for (int i = 0; i < nlen + ndist;) {
      TRY_ASSIGN(const int sym, decode(lencode));
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      uint32_t repeat;
      if (sym == 16) {
        if (i == 0) return base::err("invalid Deflate64 data: repeat with no previous length");
        value = lengths[i - 1];
        TRY_ASSIGN(const uint32_t r, read_bits(2));
        repeat = 3 + r;
      } else {
        TRY_ASSIGN(const uint32_t r, read_bits(sym == 17 ? 3 : 7));
        repeat = (sym == 17 ? 3 : 11) + r;
      }
      if (i + repeat > static_cast<uint32_t>(nlen + ndist))
        return base::err("invalid Deflate64 data: too many lengths");
      while (repeat-- > 0) lengths[i++] = value;
    }
    // Without a length for symbol 256, the block could never end.
    if (lengths[256] == 0) return base::err("invalid Deflate64 data: no end-of-block code");
    Huffman literals, distances;
    // The distance lengths follow the nlen literal lengths in the same array.
    if (!build(literals, lengths, nlen) || !build(distances, lengths + nlen, ndist))
      return base::err("invalid Deflate64 data: invalid Huffman code lengths");
    return codes(literals, distances);
  }

  std::span<const uint8_t> in_;
  Output& out_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  int bit_count_ = 0;
};

}  // namespace

// Decoding stops after the block marked last, and any input after it is ignored. Output shorter
// than the recorded size is left for the caller to find.
base::Status inflate64(std::span<const uint8_t> in, Output& out) { return Inflater(in, out).run(); }

}  // namespace vizavev::zip
