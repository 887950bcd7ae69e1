// Resources stored as base64 text (algorithm "urn:x-vireoviewer:base64").
#pragma once

#include "vizavev/codec/codec.h"

namespace vizavev::codec {

// Strict standard base64 (RFC 4648 alphabet, canonical "=" padding required, no bits set
// beyond the data in the last symbol, no white space). Stateless; the key is ignored.
// Fails with "base64 복호화 실패: <fault>", the fault being "Invalid symbol B, offset N.",
// "Invalid input length: N", "Invalid last symbol B, offset N." or "Invalid padding".
class Base64Codec final : public Codec {
 public:
  base::Result<std::string> decrypt(std::string_view key, std::string_view data) const override;
};

}  // namespace vizavev::codec
