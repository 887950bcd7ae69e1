// The stream interfaces that the engine interface (facade, resources, filter bridge)
// sees in place of the engine's own stream classes. The adapters that implement them
// over vro::ByteStream and the filter-chain streams own what they wrap.
#pragma once

#include <cstddef>

namespace vro::io {

class IByteStream {
 public:
  virtual ~IByteStream() = default;

  virtual std::size_t BytesAvailable() = 0;
  virtual std::size_t ReadBytes(void* buffer, std::size_t length) = 0;
  virtual bool IsOpen() const = 0;
  // True exactly when this object is an IRangeByteStream, so ReadBytesAt may be used.
  virtual bool SupportsRanges() const = 0;
};

class IRangeByteStream : public IByteStream {
 public:
  // Reads up to `length` bytes of the resource starting at `offset`.
  virtual std::size_t ReadBytesAt(void* buffer, std::size_t length, std::size_t offset) = 0;
};

class ISeekableByteStream {
 public:
  virtual ~ISeekableByteStream() = default;

  virtual std::size_t ReadBytes(void* buffer, std::size_t length) = 0;
  // `whence` is 0 (from the start), 1 (from the current position) or 2 (from the end);
  // returns the new position.
  virtual std::size_t Seek(std::size_t offset, int whence) = 0;
  virtual std::size_t Position() const = 0;
  // The stream's length; the position is the same before and after.
  virtual std::size_t Size() = 0;
  virtual bool IsOpen() const = 0;
};

}  // namespace vro::io
