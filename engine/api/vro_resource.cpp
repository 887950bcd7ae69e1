#include "engine/api/vro_resource.h"

#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "engine/api/status.h"
#include "engine/core/vro_exception.h"

namespace st = vro::status;

std::int32_t VROResource::load(std::unique_ptr<vro::io::IByteStream> stream, bool encrypted, std::size_t declared) {
  std::lock_guard lock(mutex_);
  if (!stream) return fail(st::kBadInput, "Input stream is null.");
  stream_ = std::move(stream);
  range_mode_ = stream_->SupportsRanges();
  encrypted_ = encrypted;
  position_ = 0;
  open_ = true;
  fill_pending_ = true;
  buffer_.reset();
  buffered_length_ = 0;
  try {
    const std::size_t available = sizeLocked();
    if (available != 0) {
      declared_size_ = declared;
      return 0;
    }
    if (declared != 0) {
      return fail(st::kNoData,
                  "resource produced no data after filtering (declared size " + std::to_string(declared) + ")");
    }
    return getLastError();
  } catch (const vro_exception& e) {
    return fail(st::kException, e.GetErrorMessage());
  } catch (const std::exception& e) {
    return fail(st::kException, e.what());
  } catch (...) {
    return fail(st::kUnreadable, "Unknown error");
  }
}

std::size_t VROResource::getSize() {
  std::lock_guard lock(mutex_);
  return sizeLocked();
}

std::size_t VROResource::sizeLocked() {
  resetError();
  if (!open_) {
    fail(st::kNotOpen, "EPUB is not open");
    return 0;
  }
  if (declared_size_ != 0) return declared_size_;
  if (!stream_) {
    fail(st::kNoData, "Inner stream is null");
    return 0;
  }
  try {
    return stream_->BytesAvailable();
  } catch (const vro_exception& e) {
    fail(static_cast<std::int32_t>(e.GetErrorCode()), e.GetErrorMessage());
  } catch (const std::exception& e) {
    fail(st::kSizeFailed, e.what());
  } catch (...) {
    fail(st::kSizeFailed, "Unknown error");
  }
  return 0;
}

std::size_t VROResource::read(void* buffer, std::size_t length) {
  std::lock_guard lock(mutex_);
  resetError();
  if (!buffer) {
    fail(st::kBadInput, "out buffer is nullptr.");
    return 0;
  }
  if (!open_) {
    fail(st::kNotOpen, "EPUB is not open");
    return 0;
  }
  if (no_data_) {
    fail(st::kReadFailed, "resource produced no data after filtering");
    return 0;
  }
  try {
    if (range_mode_) {
      auto& ranged = static_cast<vro::io::IRangeByteStream&>(*stream_);
      const std::size_t n = ranged.ReadBytesAt(buffer, length, static_cast<std::size_t>(position_));
      position_ += static_cast<std::int64_t>(n);
      return n;
    }
    return fillAndCopy(buffer, length);
  } catch (const vro_exception& e) {
    fail(static_cast<std::int32_t>(e.GetErrorCode()), e.GetErrorMessage());
  } catch (const std::exception& e) {
    fail(st::kReadFailed, e.what());
  } catch (...) {
    fail(st::kReadFailed, "Unknown error");
  }
  return 0;
}

std::size_t VROResource::fillAndCopy(void* buffer, std::size_t length) {
  const std::size_t size = sizeLocked();
  if (getLastError() != 0) return 0;
  if (fill_pending_) {
    // The buffer holds size + 1 bytes; the largest size would wrap to an empty buffer.
    if (size == std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    buffer_.reset(new std::uint8_t[size + 1]());
    std::size_t got = 0;
    // Streams may deliver the resource in several pieces; the buffer never takes more
    // than the declared size.
    while (got < size) {
      const std::size_t n = stream_->ReadBytes(buffer_.get() + got, size - got);
      if (n == 0) break;
      got += n;
    }
    fill_pending_ = false;
    buffered_length_ = got;
    if (encrypted_ && got == 0 && size != 0) {
      no_data_ = true;
      buffer_.reset();
      buffered_length_ = 0;
      fail(st::kReadFailed, "resource produced no data after filtering (declared size " + std::to_string(size) + ")");
      return 0;
    }
  }
  if (position_ < 0) position_ = 0;
  if (static_cast<std::uint64_t>(position_) > buffered_length_)
    position_ = static_cast<std::int64_t>(buffered_length_);
  const std::size_t n = std::min<std::uint64_t>(length, buffered_length_ - static_cast<std::uint64_t>(position_));
  if (n != 0) std::memcpy(buffer, buffer_.get() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::int32_t VROResource::close() {
  std::lock_guard lock(mutex_);
  if (open_) {
    stream_.reset();
    buffer_.reset();
    buffered_length_ = 0;
    declared_size_ = 0;
    position_ = 0;
    open_ = false;
    fill_pending_ = true;
    resolved_path_.clear();
  }
  return 0;
}
