// The engine's byte streams: every byte taken out of a package travels through one of
// these. A ByteStream reads (and for some sources writes) sequentially; a
// SeekableByteStream adds positioning and cloning. Sizes, counts and positions are
// size_t; a conceptually negative offset is passed in two's complement.
//
// Streams are handed out uniquely owned and used by one caller at a time.
#pragma once

#include <cstddef>
#include <ios>
#include <memory>

namespace vro {

class ByteStream {
 public:
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  virtual ~ByteStream() = default;

  // Bytes that can still be read from the current position.
  virtual std::size_t BytesAvailable() = 0;
  // Bytes that can still be written.
  virtual std::size_t SpaceAvailable() const = 0;
  virtual bool IsOpen() const = 0;
  // Releases the underlying source; the object stays usable for queries.
  virtual void Close() = 0;
  // Places at most `length` bytes in `buffer` and returns how many; 0 at the end, on a
  // closed stream and on failure (Error() then tells a failure from the end).
  virtual std::size_t ReadBytes(void* buffer, std::size_t length) = 0;
  virtual std::size_t WriteBytes(const void* data, std::size_t length) = 0;
  // True when the last read or seek left nothing more to read.
  virtual bool AtEnd() const { return at_end_; }
  // 0 while the stream is sound; a source-specific code once a read has failed.
  virtual int Error() const { return error_; }

 protected:
  bool at_end_ = false;
  int error_ = 0;
};

class SeekableByteStream : public ByteStream {
 public:
  // Returns the position after the seek.
  virtual std::size_t Seek(std::size_t offset, std::ios_base::seekdir whence) = 0;
  virtual std::size_t Position() const = 0;
  // Pushes buffered output to the source.
  virtual void Flush() = 0;
  // An independent stream over the same source, or empty when this stream can't be
  // cloned.
  virtual std::shared_ptr<SeekableByteStream> Clone() const = 0;
};

}  // namespace vro
