/*
 * Implements the growable byte buffer on malloc-family storage. Construction copies the input, and
 * moves hand over ownership. EnsureCapacity, AddBytes, SetSize and RemoveBytes reshape the
 * content, and Release frees it. With the wipe flag set, growth copies into a fresh zeroed block
 * instead of calling realloc, and shrinking or releasing zeroes the bytes given up.
 */
#include "engine/filter/byte_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vro {

namespace {

[[noreturn]] void ThrowOutOfMemory() { throw std::system_error(ENOMEM, std::generic_category(), "ByteBuffer"); }

}  // namespace

// The platform has no malloc_good_size, so the requested size is the capacity.
ByteBuffer::ByteBuffer(const unsigned char* data, std::size_t length) {
  // An empty source leaves the storage null, so no zero-byte block is allocated.
  if (length == 0) return;
  data_ = static_cast<unsigned char*>(std::calloc(length, 1));
  if (data_ == nullptr) ThrowOutOfMemory();
  std::memcpy(data_, data, length);
  size_ = capacity_ = length;
}

// Delegates to move assignment; the members are still at their defaults, so the Release there
// frees nothing.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this == &other) return *this;
  Release();
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  wipe_ = other.wipe_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.wipe_ = false;
  return *this;
}

ByteBuffer::~ByteBuffer() { Release(); }

void ByteBuffer::Release() {
  if (data_ != nullptr && wipe_) std::memset(data_, 0, capacity_);
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void ByteBuffer::EnsureCapacity(std::size_t n) {
  if (capacity_ >= n) return;
  unsigned char* grown;
  if (wipe_ || data_ == nullptr) {
    // realloc could free the old block unwiped.
    grown = static_cast<unsigned char*>(std::calloc(n, 1));
    if (grown == nullptr) ThrowOutOfMemory();
    // Release also clears size_, so the content length is saved and restored around it.
    const std::size_t size = size_;
    if (data_ != nullptr) std::memcpy(grown, data_, size);
    Release();
    size_ = size;
  } else {
    // On failure realloc leaves the old block in place and still owned, so the buffer is unchanged
    // when the exception leaves.
    grown = static_cast<unsigned char*>(std::realloc(data_, n));
    if (grown == nullptr) ThrowOutOfMemory();
  }
  data_ = grown;
  capacity_ = n;
}

void ByteBuffer::AddBytes(const unsigned char* data, std::size_t n) {
  if (n == 0) return;
  EnsureCapacity(size_ + n);
  std::memcpy(data_ + size_, data, n);
  size_ += n;
}

void ByteBuffer::SetSize(std::size_t n) {
  if (n < size_ && wipe_) std::memset(data_ + n, 0, size_ - n);
  size_ = n;
}

void ByteBuffer::RemoveBytes(std::size_t count, std::size_t offset) {
  if (offset >= size_) return;
  // Clamps count to the bytes after offset: with size 10, offset 7 and count 5, three bytes go and
  // the size becomes 7.
  const std::size_t removed = count < size_ - offset ? count : size_ - offset;
  std::memmove(data_ + offset, data_ + offset + removed, size_ - offset - removed);
  SetSize(size_ - removed);
}

}  // namespace vro
