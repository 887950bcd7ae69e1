/*
 * Wraps a stdio FILE in the engine's seekable stream interface. Open turns an iostream open mode
 * into a stdio mode string through StdioMode, falling back to "a+b" when there is none. Reads,
 * writes, seeks and size queries go straight to fread, fwrite, fseek/ftell and fstat. With no file
 * open, every query and transfer answers 0 or does nothing. Clone duplicates the descriptor and
 * opens it again with the recorded mode, so both streams share one file offset but keep separate
 * stdio buffers.
 */
#include "engine/io/file_byte_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "engine/io/utf8_path.h"

namespace vro {

namespace {

using std::ios_base;

// The stdio mode for a stream mode (ate ignored); null when stdio has none.
const char* StdioMode(ios_base::openmode mode) {
  const ios_base::openmode app = ios_base::app, bin = ios_base::binary, in = ios_base::in, out = ios_base::out,
                           trunc = ios_base::trunc;
  // stdio has no "ate". Open honours it by seeking to the end after opening.
  const ios_base::openmode m = mode & ~ios_base::ate;
  if (m == app || m == (out | app)) return "a";
  if (m == (app | bin) || m == (out | app | bin)) return "ab";
  if (m == in) return "r";
  if (m == (in | app) || m == (in | out | app)) return "a+";
  if (m == (in | bin)) return "rb";
  if (m == (in | app | bin) || m == (in | out | app | bin)) return "a+b";
  // Plain out truncates, as it does for iostreams.
  if (m == out || m == (out | trunc)) return "w";
  if (m == (out | bin) || m == (out | trunc | bin)) return "wb";
  if (m == (in | out)) return "r+";
  if (m == (in | out | bin)) return "r+b";
  if (m == (in | out | trunc)) return "w+";
  if (m == (in | out | trunc | bin)) return "w+b";
  // Combinations such as in|trunc or out|trunc|app have no stdio equivalent.
  return nullptr;
}

}  // namespace

FileByteStream::FileByteStream(const std::string& path, std::ios_base::openmode mode) { Open(path, mode); }

FileByteStream::FileByteStream(std::FILE* file, std::ios_base::openmode mode) : file_(file), mode_(mode) {}

FileByteStream::~FileByteStream() { Close(); }

bool FileByteStream::Open(const std::string& path, std::ios_base::openmode mode) {
  // Closing first means reopening an open stream does not keep the previous FILE.
  Close();
  const char* stdio_mode = StdioMode(mode);
  if (stdio_mode == nullptr) {
    stdio_mode = "a+b";
    mode = ios_base::in | ios_base::out | ios_base::app | ios_base::binary;
  }
  file_ = io::fopen_utf8(path.c_str(), stdio_mode);
  if (file_ == nullptr) return false;
  // This seek puts Position() at the end for app and ate modes. A source that can't seek, such as
  // a FIFO, fails here and leaves the stream closed.
  if ((mode & (ios_base::app | ios_base::ate)) && std::fseek(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  mode_ = mode;
  return true;
}

std::size_t FileByteStream::BytesAvailable() {
  if (file_ == nullptr || std::feof(file_)) return 0;
  struct stat info;
  if (fstat(fileno(file_), &info) != 0) return 0;
  // The result is the file size minus the current offset, so a 10-byte file read 4 bytes in gives
  // 6.
  return static_cast<std::size_t>(info.st_size) - static_cast<std::size_t>(std::ftell(file_));
}

std::size_t FileByteStream::SpaceAvailable() const { return SIZE_MAX; }

bool FileByteStream::IsOpen() const { return file_ != nullptr; }

void FileByteStream::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

std::size_t FileByteStream::ReadBytes(void* buffer, std::size_t length) {
  if (length == 0 || file_ == nullptr) return 0;
  // A short count marks the end or an error. at_end_ and error_ are never set here, so AtEnd()
  // stays false.
  return std::fread(buffer, 1, length, file_);
}

std::size_t FileByteStream::WriteBytes(const void* data, std::size_t length) {
  if (file_ == nullptr) return 0;
  return std::fwrite(data, 1, length, file_);
}

std::size_t FileByteStream::Seek(std::size_t offset, std::ios_base::seekdir whence) {
  if (file_ == nullptr) return 0;
  const int origin = whence == ios_base::end ? SEEK_END : whence == ios_base::cur ? SEEK_CUR : SEEK_SET;
  // Casting to long turns a wrapped negative offset back into a negative one: (size_t)-3 becomes
  // -3. A failed seek is not reported; ftell's position is returned instead.
  std::fseek(file_, static_cast<long>(offset), origin);
  return static_cast<std::size_t>(std::ftell(file_));
}

std::size_t FileByteStream::Position() const {
  if (file_ == nullptr) return 0;
  return static_cast<std::size_t>(std::ftell(file_));
}

void FileByteStream::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

std::shared_ptr<SeekableByteStream> FileByteStream::Clone() const {
  if (file_ == nullptr) return nullptr;
  const int fd = dup(fileno(file_));
  if (fd == -1) return nullptr;
  // mode_ always maps to a stdio mode here, because Open records only mapped modes or the
  // fallback, and StdioMode ignores ate.
  std::FILE* file = fdopen(fd, StdioMode(mode_));
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<FileByteStream>(new FileByteStream(file, mode_));
}

}  // namespace vro
