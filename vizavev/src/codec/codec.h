// A resource codec: turns a resource as stored in the archive back into its bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vizavev::codec {

class Codec {
 public:
  virtual ~Codec() = default;
  // The decoded bytes of `data`, or a text saying why they cannot be decoded.
  virtual base::Result<std::string> decrypt(std::string_view key, std::string_view data) const = 0;
};

}  // namespace vizavev::codec
