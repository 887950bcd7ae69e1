// A ZIP package that stays on an HTTP server: libzip reads it through the range-request
// source of HttpState, so nothing is downloaded as a whole.
//
// Once open it is a ZipArchive in every way: it shares the libzip handle and the
// recursive mutex with the streams it hands out. The source, and the HttpState it reads
// with, belong to the handle and go with its last share, after zip_close, so streams may
// outlive the archive object.
#pragma once

#include <memory>
#include <string>

#include "engine/archive/zip_archive.h"
#include "engine/remote/http_exchange.h"

namespace vro {

class HttpState;

class StrArchive : public ZipArchive {
 public:
  // `path` is the URL of a ZIP file, the path of a file holding a remote-archive request,
  // a URL serving one, or the request text itself. Throws StrException with the reason
  // (or jsoncpp's exception for a request member of the wrong kind). Path() stays empty.
  explicit StrArchive(const std::string& path, const HttpLimits& limits = {});

  // The input the archive was opened with.
  const std::string& RequestText() const { return request_text_; }

  // Both tell the source how many bytes the entry spans before libzip opens it, so its
  // local header and data arrive in one request.
  std::unique_ptr<ByteStream> ByteStreamAtPath(const std::string& path, bool flag = false) const override;
  std::unique_ptr<ArchiveReader> ReaderAtPath(const std::string& path) const override;

 private:
  void ExpectEntry(const std::string& name) const;

  std::string request_text_;
  // Owned by the source inside the handle, which lives at least as long as this object.
  HttpState* reads_ = nullptr;
};

}  // namespace vro
