// A file on disk read (or written) through stdio. The folder archive hands these out.
#pragma once

#include <cstdio>
#include <ios>
#include <memory>
#include <string>

#include "engine/io/byte_stream.h"

namespace vro {

class FileByteStream : public SeekableByteStream {
 public:
  // Opens `path` as Open() does; the object exists either way and IsOpen() tells
  // whether the file could be opened.
  FileByteStream(const std::string& path, std::ios_base::openmode mode);
  ~FileByteStream() override;

  std::size_t BytesAvailable() override;
  std::size_t SpaceAvailable() const override;
  bool IsOpen() const override;
  void Close() override;
  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  std::size_t WriteBytes(const void* data, std::size_t length) override;

  std::size_t Seek(std::size_t offset, std::ios_base::seekdir whence) override;
  std::size_t Position() const override;
  void Flush() override;
  // A stream over a duplicate of the file's descriptor: its own stdio buffer, the
  // same file offset at descriptor level.
  std::shared_ptr<SeekableByteStream> Clone() const override;

  // Closes, then opens `path` with the stdio mode that `mode` stands for (ate is
  // ignored when choosing it). A mode with no stdio equivalent opens "a+b" and is
  // recorded as in|out|app|binary. With app or ate the file is positioned at its end;
  // a file that can't seek there is closed again and false returned.
  virtual bool Open(const std::string& path, std::ios_base::openmode mode);

  // The mode of the last successful open.
  std::ios_base::openmode OpenMode() const { return mode_; }

 private:
  FileByteStream(std::FILE* file, std::ios_base::openmode mode);

  std::FILE* file_ = nullptr;
  std::ios_base::openmode mode_{};
};

}  // namespace vro
