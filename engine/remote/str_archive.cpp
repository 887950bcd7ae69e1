#include "engine/remote/str_archive.h"

#include <zip.h>

#include <cstring>

#include "engine/remote/str_exception.h"
#include "engine/io/zip_file_byte_stream.h"
#include "engine/remote/http_state.h"

namespace vro {

namespace {

// Room for a local header's extra field, which only the local header records; the
// fields common tools write take a few dozen bytes. A larger one costs one more request.
constexpr std::uint64_t kLocalExtraAllowance = 256;

struct ZipError {
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  zip_error_t error;
};

}  // namespace

StrArchive::StrArchive(const std::string& path, const HttpLimits& limits) {
  auto state = std::make_unique<HttpState>(limits);
  ZipError error;
  zip_source_t* source = state->zip_source_from_http_url(path, &error.error);
  HttpState* reads = state.release();  // the source frees it from now on

  zip_t* handle = zip_open_from_source(source, ZIP_RDONLY, &error.error);
  if (handle == nullptr) {
    zip_source_free(source);
    throw StrException(std::string("Error to streaming zip_open_from_source. e: ") +
                       zip_error_strerror(&error.error));
  }
  AdoptZip(handle);
  reads_ = reads;
  request_text_ = path;
}

void StrArchive::ExpectEntry(const std::string& name) const {
  zip_stat_t stat;
  if (zip_stat(zip_, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0 ||
      (stat.valid & ZIP_STAT_NAME) == 0) {
    return;
  }
  // libzip opens an entry by reading the name and extra-field lengths at the end of its
  // local header, then the name, the extra field and the data follow.
  reads_->ExpectRead(4 + std::strlen(stat.name) + kLocalExtraAllowance + stat.comp_size);
}

std::unique_ptr<ByteStream> StrArchive::ByteStreamAtPath(const std::string& path, bool flag) const {
  auto lock = LockZip(mutex_);
  ExpectEntry(ZipEntryName(path));
  return ZipArchive::ByteStreamAtPath(path, flag);
}

std::unique_ptr<ArchiveReader> StrArchive::ReaderAtPath(const std::string& path) const {
  auto lock = LockZip(mutex_);
  ExpectEntry(path);
  return ZipArchive::ReaderAtPath(path);
}

}  // namespace vro
