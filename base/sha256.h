// SHA-256 from OpenSSL, written as 64 lowercase hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

// A running digest: feed bytes with update, then read hex_digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Finishes the digest; the object must not be fed afterwards.
  std::string hex_digest();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace base
