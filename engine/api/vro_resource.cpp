/*
 * Wraps one adapter-layer byte stream as a readable resource. load takes the stream and picks
 * range mode when the stream serves ranges. read then either reads at the tracked position or goes
 * through readWhole, which caps reading at a size fixed on the first read. Failures are recorded
 * through fail and read back with getLastError, and the recursive mutex lets the locked methods
 * call sizeLocked.
 */
#include "engine/api/vro_resource.h"

#include <algorithm>
#include <exception>

#include "engine/api/status.h"
#include "engine/errors/vro_exception.h"

namespace st = vro::status;

std::int32_t VROResource::load(std::unique_ptr<vro::io::IByteStream> stream, bool encrypted, std::size_t declared) {
  std::lock_guard lock(mutex_);
  if (!stream) return fail(st::kBadInput, "Input stream is null.");
  stream_ = std::move(stream);
  range_mode_ = stream_->SupportsRanges();
  encrypted_ = encrypted;
  position_ = 0;
  open_ = true;
  first_read_pending_ = true;
  whole_size_ = 0;
  try {
    // sizeLocked has just reset the error, so if asking for the size fails, that failure is what
    // the fallthrough below returns.
    const std::size_t available = sizeLocked();
    if (available != 0) {
      declared_size_ = declared;
      return 0;
    }
    if (declared != 0) {
      return fail(st::kNoData,
                  "resource produced no data after filtering (declared size " + std::to_string(declared) + ")");
    }
    // Both sizes are 0. This returns 0 for a stream that is simply empty, or the status sizeLocked
    // left when asking failed.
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
  // A declared size wins over the stream's count, so getSize answers without touching the stream.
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
      // Range mode relies on the stream to deliver nothing past its end, and position_ advances
      // only by what was delivered.
      const std::size_t n = ranged.ReadBytesAt(buffer, length, static_cast<std::size_t>(position_));
      position_ += static_cast<std::int64_t>(n);
      return n;
    }
    return readWhole(buffer, length);
  } catch (const vro_exception& e) {
    fail(static_cast<std::int32_t>(e.GetErrorCode()), e.GetErrorMessage());
  } catch (const std::exception& e) {
    fail(st::kReadFailed, e.what());
  } catch (...) {
    fail(st::kReadFailed, "Unknown error");
  }
  return 0;
}

std::size_t VROResource::readWhole(void* buffer, std::size_t length) {
  if (first_read_pending_) {
    whole_size_ = sizeLocked();
    if (getLastError() != 0) return 0;
  }
  // A position is never beyond the size: whole mode only reads forward.
  const std::size_t wanted = std::min<std::uint64_t>(length, whole_size_ - static_cast<std::uint64_t>(position_));
  // For example, with whole_size_ 100, position 60 and length 50, wanted is 40. The next read then
  // gets wanted 0 and returns 0 as the end.
  std::size_t got = 0;
  // Streams may deliver the resource in several pieces; never more than the size.
  while (got < wanted) {
    const std::size_t n = stream_->ReadBytes(static_cast<std::uint8_t*>(buffer) + got, wanted - got);
    if (n == 0) break;
    got += n;
  }
  // Only a first read that asked for bytes settles this check, so a zero-length first read leaves
  // the size to be fixed again later. An encrypted resource whose filter yields nothing sets
  // no_data_, and every later read fails.
  if (first_read_pending_ && wanted != 0) {
    first_read_pending_ = false;
    if (encrypted_ && got == 0) {
      no_data_ = true;
      fail(st::kReadFailed,
           "resource produced no data after filtering (declared size " + std::to_string(whole_size_) + ")");
      return 0;
    }
  }
  position_ += static_cast<std::int64_t>(got);
  return got;
}

std::int32_t VROResource::close() {
  std::lock_guard lock(mutex_);
  if (open_) {
    // Dropping the stream releases it. A second close finds open_ false and does nothing.
    stream_.reset();
    declared_size_ = 0;
    whole_size_ = 0;
    position_ = 0;
    open_ = false;
    first_read_pending_ = true;
    resolved_path_.clear();
  }
  return 0;
}
