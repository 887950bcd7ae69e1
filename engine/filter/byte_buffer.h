// A growable byte array on the heap. With the wipe flag set, storage is zeroed before
// it is released and spare capacity stays zeroed, so decrypted or decompressed content
// doesn't linger in freed memory. Allocation failures throw std::system_error (ENOMEM)
// and leave the buffer as it was.
#pragma once

#include <cstddef>

namespace vro {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const unsigned char* data, std::size_t length);
  ByteBuffer(ByteBuffer&& other) noexcept;
  // Releases the own storage, then takes the other's storage, size and wipe flag; the
  // other is left empty without the wipe flag.
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  virtual ~ByteBuffer();

  unsigned char* Data() { return data_; }
  const unsigned char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  bool Wipe() const { return wipe_; }
  void SetWipe(bool wipe) { wipe_ = wipe; }

  // Grows the storage to hold at least n bytes (exactly n: no doubling).
  void EnsureCapacity(std::size_t n);
  void AddBytes(const unsigned char* data, std::size_t n);
  // Makes the first n bytes of the storage the content; n must not exceed Capacity().
  void SetSize(std::size_t n);
  // Removes up to `count` bytes starting at `offset`; nothing when offset is past the
  // end.
  void RemoveBytes(std::size_t count, std::size_t offset = 0);

 private:
  void Release();

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool wipe_ = false;
};

}  // namespace vro
