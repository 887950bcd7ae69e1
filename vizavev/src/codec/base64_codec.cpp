/*
 * Decodes strict base64 for Base64Codec. A table built at compile time maps each byte to its
 * six-bit value or kInvalid. decode turns every full quad but the last into three bytes, then
 * checks the final one to four bytes for length, padding placement and unused low bits. Every
 * failure names the offset or fault it found.
 */
#include "vizavev/codec/base64_codec.h"

#include <array>
#include <cstdint>

namespace vizavev::codec {
namespace {

constexpr uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Bytes outside the alphabet keep kInvalid (0xFF), a value no six-bit symbol can have.
constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = make_decode_table();

uint8_t value_of(char c) { return kDecode[static_cast<uint8_t>(c)]; }

base::Error fault(const std::string& description) { return base::err("base64 복호화 실패: " + description); }

base::Error invalid_symbol(size_t offset, char c) {
  return fault("Invalid symbol " + std::to_string(static_cast<uint8_t>(c)) + ", offset " + std::to_string(offset) +
               ".");
}

// Decodes `data`. Every quad but the last is plain symbols; the last (1 to 4 bytes) may
// end in padding and is checked for length, canonical padding and stray low bits.
base::Result<std::string> decode(std::string_view data) {
  const size_t n = data.size();
  const size_t rem = n % 4;
  // A single stray byte at the end (a trailing line break, say) is reported as itself.
  if (rem == 1 && data[n - 1] != kPad && value_of(data[n - 1]) == kInvalid) return invalid_symbol(n - 1, data[n - 1]);

  // A length that is a multiple of four holds back its last quad for the tail checks: n=8 gives
  // body 4, n=6 gives body 4 with two tail symbols, and n=0 gives body 0.
  const size_t body = rem == 0 ? (n >= 4 ? n - 4 : 0) : n - rem;
  std::string out;
  if (n) out.reserve((n + 3) / 4 * 3);
  for (size_t i = 0; i < body; i += 4) {
    uint32_t quad = 0;
    for (size_t k = 0; k < 4; ++k) {
      const uint8_t v = value_of(data[i + k]);
      if (v == kInvalid) return invalid_symbol(i + k, data[i + k]);
      quad = quad << 6 | v;
    }
    out.push_back(static_cast<char>(quad >> 16));
    out.push_back(static_cast<char>(quad >> 8 & 0xFF));
    out.push_back(static_cast<char>(quad & 0xFF));
  }

  uint8_t morsels[4] = {0, 0, 0, 0};
  size_t symbols = 0, padding = 0, first_pad = 0;
  char last_symbol = 0;
  for (size_t i = body; i < n; ++i) {
    const char c = data[i];
    if (c == kPad) {
      // Padding may only follow two or three symbols of the last quad.
      if (i - body < 2) return invalid_symbol(i, c);
      if (padding++ == 0) first_pad = i;
      continue;
    }
    // A symbol after padding is reported at the first "=", not at itself.
    if (padding) return invalid_symbol(first_pad, kPad);
    const uint8_t v = value_of(c);
    if (v == kInvalid) return invalid_symbol(i, c);
    last_symbol = c;
    morsels[symbols++] = v;
  }
  // One symbol carries only six bits, too few for a byte; empty input passes and decodes to
  // nothing.
  if (n && symbols < 2) return fault("Invalid input length: " + std::to_string(body + symbols));
  // Tails must be padded to a full quad, so three symbols alone fail here.
  if ((padding + symbols) % 4 != 0) return fault("Invalid padding");

  // Two symbols give 12 bits, one byte; three give 18 bits, two bytes.
  const size_t tail_bytes = symbols * 6 / 8;
  const uint32_t bits = uint32_t{morsels[0]} << 26 | uint32_t{morsels[1]} << 20 | uint32_t{morsels[2]} << 14 |
                        uint32_t{morsels[3]} << 8;
  // The mask covers every bit past the tail's whole bytes, which canonical input leaves zero.
  if (bits & (~uint32_t{0} >> (tail_bytes * 8))) {
    return fault("Invalid last symbol " + std::to_string(static_cast<uint8_t>(last_symbol)) + ", offset " +
                 std::to_string(body + symbols - 1) + ".");
  }
  for (size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<char>(bits >> (24 - 8 * k) & 0xFF));
  return out;
}

}  // namespace

base::Result<std::string> Base64Codec::decrypt(std::string_view, std::string_view data) const { return decode(data); }

}  // namespace vizavev::codec
