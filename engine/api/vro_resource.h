// One open resource of a package, handed out by the facade over a stream of the adapter
// layer. Whole mode reads the (filtered) resource from the stream in order, up to the
// declared size, holding no copy of its own: the stream holds what it must (a filtered
// resource) and nothing is set aside for a size that is only declared. Range mode,
// chosen when the stream can serve ranges, reads the stream at the current position
// every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/api/vro_basic.h"
#include "engine/io/stream_interfaces.h"

class VROResource : public VROBasic {
 public:
  VROResource() = default;
  virtual ~VROResource() = default;
  VROResource(const VROResource&) = delete;
  VROResource& operator=(const VROResource&) = delete;

  // Takes `stream`. `encrypted` says the resource has an entry in encryption.xml, whose
  // filter must produce bytes; `declared` is the size the facade expects (0 = the
  // stream's). Fails with 0xD1000009 for a null stream and 288 when the stream is empty
  // although a size was declared.
  std::int32_t load(std::unique_ptr<vro::io::IByteStream> stream, bool encrypted, std::size_t declared);

  // The declared size, else the stream's available bytes; 0 on failure.
  std::size_t getSize();

  // Copies up to `length` bytes from the read position; 0 at the end and on failure.
  virtual std::size_t read(void* buffer, std::size_t length);

  // Releases the stream and the buffer; later reads fail with 18. Always 0.
  std::int32_t close();

  void setResolvedPath(std::string path) { resolved_path_ = std::move(path); }
  const std::string& resolvedPath() const { return resolved_path_; }

 private:
  std::size_t sizeLocked();
  std::size_t readWhole(void* buffer, std::size_t length);

  bool range_mode_ = false;
  std::int64_t position_ = 0;
  std::uint64_t declared_size_ = 0;
  bool encrypted_ = false;
  std::unique_ptr<vro::io::IByteStream> stream_;
  // The size whole mode reads up to, fixed by the first read.
  std::uint64_t whole_size_ = 0;
  bool first_read_pending_ = true;
  bool no_data_ = false;
  std::string resolved_path_;
  std::recursive_mutex mutex_;
};
